#include "launcher/models/CreateAccountModel.h"

namespace launcher::models {

CreateAccountModel::CreateAccountModel()
{
    Reset();
}

void CreateAccountModel::Reset()
{
    termsRequired = false;
    additionalAcceptanceRequired = false;
    termsAccepted = false;
    additionalAcceptanceAccepted = false;
    userName.Clear();
    email.Clear();
    password.Clear();
    passwordConfirmation.Clear();
    {
        // Set directly: a cleared form announces nothing.
        hv::common::ScopedLock lock(state.lock);
        state.value = State{};
    }
    birthDay = 0;
    birthYear = 0;
    birthMonth = 0;
    additionalAcceptanceKind = 0;
}

bool CreateAccountModel::AreTermsAccepted() const
{
    if (termsRequired && !termsAccepted)
        return false;
    return !(additionalAcceptanceRequired && !additionalAcceptanceAccepted);
}

CreateAccountModel::State CreateAccountModel::GetState() const
{
    hv::common::ScopedLock lock(const_cast<hv::common::Mutex&>(state.lock));
    return state.value;
}

void CreateAccountModel::SetState(State value)
{
    hv::common::ScopedLock lock(state.lock);
    state.value = value;
    state.changed.Emit(value);
}

} // namespace launcher::models
