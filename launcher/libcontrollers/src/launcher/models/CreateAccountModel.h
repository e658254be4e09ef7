#pragma once

#include <cstdint>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// The account-creation form, its terms acceptance and its progress.
class CreateAccountModel : public hv::common::IntrusivePtrBase<CreateAccountModel> {
public:
    // Editing, name accepted, terms shown.
    enum State : int32_t { kEditing = 0, kNameAccepted = 1, kTermsShown = 2 };
    // 0 to 12 the service's objections to fields (0 under age, 1 restricted
    // word, 2 name taken, 3 e-mail taken, 4 e-mail format, 5 name format,
    // 7 password format); 13 created; 14 and 15 a failed request without
    // and with a working connection.
    enum CreateAccountResult : int32_t {
        kUnderAge = 0,
        kRestrictedWord = 1,
        kNameTaken = 2,
        kEmailTaken = 3,
        kEmailFormat = 4,
        kNameFormat = 5,
        kPasswordFormat = 7,
        kCreated = 13,
        kNoConnection = 14,
        kServiceFailed = 15,
    };

    // The state with its change signal and its own lock.
    struct ObservableState {
        hv::common::Signal1<State> changed;
        hv::common::Mutex lock;
        State value{};
    };

    CreateAccountModel();
    CreateAccountModel(const CreateAccountModel&) = delete;
    CreateAccountModel& operator=(const CreateAccountModel&) = delete;

    // Clears the form; country, language and the newsletter choices stay.
    void Reset();
    // False only while a required acceptance is missing.
    bool AreTermsAccepted() const;
    State GetState() const;
    // Stores and announces, also an unchanged state.
    void SetState(State value);

    hv::common::String userName;
    hv::common::String password;
    hv::common::String passwordConfirmation;
    hv::common::String country;
    hv::common::String language;
    hv::common::String email;
    uint8_t birthDay = 0;
    uint8_t birthMonth = 0;
    uint16_t birthYear = 0;
    bool updatesAboutTitles = false;
    bool updatesAboutPartners = false;
    ObservableState state;
    bool termsRequired = false;
    bool additionalAcceptanceRequired = false;
    bool termsAccepted = false;
    bool additionalAcceptanceAccepted = false;
    int additionalAcceptanceKind = 0;  // 0 none, 1 Germany's, 2 France's
    hv::common::Signal1<hv::common::String> termsText;
    hv::common::Signal1<CreateAccountResult> result;
};

} // namespace launcher::models
