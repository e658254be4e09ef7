// The log-in and account-creation rules that the models decide.

#include <gtest/gtest.h>

#include <string>

#include "launcher/models/CreateAccountModel.h"
#include "launcher/models/LogInModel.h"

namespace {

using hv::common::String;
using launcher::models::CreateAccountModel;
using launcher::models::LogInModel;

TEST(LogInRules, UserNamesAndPasswords)
{
    struct Case {
        std::u16string text;
        bool validName;
        bool validPassword;
    };
    const Case cases[] = {
        {u"", false, false},
        {u"ab", false, false},
        {u"abc", true, false},
        {u"abcde", true, false},
        {u"abcdef", true, true},
        {std::u16string(63, u'a'), true, true},
        {std::u16string(64, u'a'), false, false},
        {u"1abc", false, false},
        {u"_abc", false, false},
        {u"-abc", false, false},
        {u"a1-._Zz9", true, true},
        {u"ab cd", false, false},
        {u"\u00e9abc", false, false},
        {u"ab\u00e9c", false, false},
        {u"   ", false, false},
        {u"      ", false, false},
        {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false, true},
        {u"x\U0001F600yz", false, false},  // four code points, not a name
    };
    // The model is shared between the views and the profile service, so it
    // only lives behind a shared pointer.
    for (const Case& c : cases) {
        const hv::common::SharedPtr<LogInModel> model(new LogInModel());
        model->userName = String(c.text);
        model->password = String(c.text);
        EXPECT_EQ(model->IsUserNameValid(), c.validName) << model->userName.c_str();
        EXPECT_EQ(model->IsPasswordValid(), c.validPassword) << model->userName.c_str();
    }
    EXPECT_FALSE(hv::common::SharedPtr<LogInModel>(new LogInModel())->automaticLogIn);
}

TEST(AccountRules, TermsAcceptanceAndReset)
{
    CreateAccountModel model;
    EXPECT_TRUE(model.AreTermsAccepted());  // nothing required

    struct Case {
        bool required, additionalRequired, accepted, additionalAccepted, result;
    };
    const Case cases[] = {
        {true, false, false, false, false},
        {true, false, true, false, true},
        {false, true, false, false, false},
        {false, true, false, true, true},
        {true, true, true, false, false},
        {true, true, false, true, false},
        {true, true, true, true, true},
        {false, false, true, true, true},
    };
    for (const Case& c : cases) {
        model.termsRequired = c.required;
        model.additionalAcceptanceRequired = c.additionalRequired;
        model.termsAccepted = c.accepted;
        model.additionalAcceptanceAccepted = c.additionalAccepted;
        EXPECT_EQ(model.AreTermsAccepted(), c.result);
    }

    model.userName = String("someone");
    model.email = String("a@b.c");
    model.password = String("secret1");
    model.passwordConfirmation = String("secret1");
    model.country = String("DE");
    model.language = String("de");
    model.updatesAboutTitles = true;
    model.birthDay = 3;
    model.birthMonth = 4;
    model.birthYear = 1990;
    model.additionalAcceptanceKind = 1;
    model.state.value = static_cast<CreateAccountModel::State>(2);
    model.Reset();
    EXPECT_TRUE(model.userName.IsEmpty() && model.email.IsEmpty() && model.password.IsEmpty() &&
                model.passwordConfirmation.IsEmpty());
    EXPECT_EQ(model.birthDay + model.birthMonth + model.birthYear + model.additionalAcceptanceKind, 0);
    EXPECT_EQ(static_cast<int32_t>(model.state.value), 0);
    EXPECT_FALSE(model.termsRequired || model.additionalAcceptanceRequired || model.termsAccepted ||
                 model.additionalAcceptanceAccepted);
    // The choices made earlier stay.
    EXPECT_TRUE(model.country == String("DE"));
    EXPECT_TRUE(model.language == String("de"));
    EXPECT_TRUE(model.updatesAboutTitles);
}

} // namespace
