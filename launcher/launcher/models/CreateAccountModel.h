#pragma once

#include <cstdint>

#include "hv/common/Mutex.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace launcher::models {

// The account-creation form, its terms acceptance and its progress.
class CreateAccountModel {
public:
    // The profile service's values; their meaning is its own.
    enum State : int32_t {};
    enum CreateAccountResult : int32_t {};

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
