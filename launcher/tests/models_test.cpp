// The log-in and account-creation rules that the models decide.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/SignalLoop.h"
#include "launcher/models/CreateAccountModel.h"
#include "launcher/models/LogInModel.h"
#include "launcher/models/OnlineModels.h"

namespace {

using hv::common::String;
using launcher::models::CreateAccountModel;
using launcher::models::LogInModel;

// One text is tried as user name and as password, so a row pins both rules at once. The table
// gives names 3 to 63 characters, a letter first, then letters, digits and a few marks; passwords
// need 6 to 63. So "abcde" is a good name but too short a password, and 64 letters fail as both.
TEST(LogInRules, UserNamesAndPasswords)
{
    struct Case {
        std::u16string text;
        bool validName;
        bool validPassword;
    };
    // Lengths are not counted in UTF-8 bytes: the emoji row takes seven bytes, yet fails as a
    // password because it has four characters. Six accented letters pass as a password though no
    // name may hold them, while six blanks are long enough and still refused.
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
    // The owner keeps the model alive for the whole test; the reference below is a shorthand and
    // must not outlast it.
    const hv::common::SharedPtr<CreateAccountModel> owner(new CreateAccountModel());
    CreateAccountModel& model = *owner;
    EXPECT_TRUE(model.AreTermsAccepted());  // nothing required

    struct Case {
        bool required, additionalRequired, accepted, additionalAccepted, result;
    };
    // Each requirement is met by its own acceptance and not by the other one: with both required,
    // accepting one of them is still a refusal. An acceptance that nobody required does no harm,
    // as the last row shows.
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
    // All four flags are written on each turn, so one model serves the whole table. The last row
    // leaves both acceptances set, which gives Reset below something to clear.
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
    // The state is set by number, as the check after Reset asks for zero and not for a named
    // state.
    model.state.value = static_cast<CreateAccountModel::State>(2);
    model.Reset();
    EXPECT_TRUE(model.userName.IsEmpty() && model.email.IsEmpty() && model.password.IsEmpty() &&
                model.passwordConfirmation.IsEmpty());
    // One sum stands for four fields: it is 3 + 4 + 1990 + 1 = 1998 before Reset, and 0 once they
    // are cleared.
    EXPECT_EQ(model.birthDay + model.birthMonth + model.birthYear + model.additionalAcceptanceKind, 0);
    EXPECT_EQ(static_cast<int32_t>(model.state.value), 0);
    EXPECT_FALSE(model.termsRequired || model.additionalAcceptanceRequired || model.termsAccepted ||
                 model.additionalAcceptanceAccepted);
    // The choices made earlier stay.
    EXPECT_TRUE(model.country == String("DE"));
    EXPECT_TRUE(model.language == String("de"));
    EXPECT_TRUE(model.updatesAboutTitles);
}

// Every Set notifies, in order, on the signal loop; Get is the latest.
class Heard : public hv::common::IntrusivePtrBase<Heard> {
public:
    // Runs on the signal loop while the test reads from its own thread, hence the lock here and in
    // Values.
    void Changed(String value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(value.ToStdString());
    }
    // Hands out a copy made under the lock, so the caller can compare it while further deliveries
    // arrive.
    std::vector<std::string> Values()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<std::string> values;
};

// Waits until what the loop holds so far was delivered.
void Drain()
{
    // The functor is posted behind the deliveries already waiting, and the loop takes them in
    // order; once it has set the event, those before it have reached their listeners.
    hv::common::Event done;
    hv::common::SignalLoop::GetInstance().Post(hv::common::MakeFunctor([&done] { done.Set(); }));
    bool signalled = false;
    done.Wait(5000, signalled);
}

TEST(ObservableString, EverySetNotifiesEvenUnchangedAndGetIsTheLatest)
{
    launcher::models::ObservableString text;
    EXPECT_EQ(text.Get(), String());
    text.Set(String("alone"));  // nobody listens: only stored
    EXPECT_EQ(text.Get(), String("alone"));

    // Subscribed after "alone" was set, so that value is missing from the expected list: a new
    // listener is not told what was set before it came.
    const hv::common::SharedPtr<Heard> heard(new Heard());
    text.Changed.Subscribe(heard, &Heard::Changed);
    text.Set(String("a"));
    text.Set(String("a"));
    text.Set(String("b"));
    Drain();
    EXPECT_EQ(heard->Values(), (std::vector<std::string>{"a", "a", "b"}));

    // A worker's value is there as soon as its Set returned.
    std::thread worker([&] { text.Set(String("from a worker")); });
    // The join comes before Get, so the worker's Set has returned by then. Get needs no Drain
    // because the value is stored by Set itself; the listener's copy does, as it comes through the
    // loop.
    worker.join();
    EXPECT_EQ(text.Get(), String("from a worker"));
    Drain();
    EXPECT_EQ(heard->Values().back(), "from a worker");
}

TEST(ObservableString, AGoneListenerHearsNothingAndIsDroppedByTheNextSet)
{
    launcher::models::ObservableString text;
    const hv::common::SharedPtr<Heard> stays(new Heard());
    text.Changed.Subscribe(stays, &Heard::Changed);
    {
        const hv::common::SharedPtr<Heard> goes(new Heard());
        text.Changed.Subscribe(goes, &Heard::Changed);
    }
    // The subscription does not keep its listener alive: the second one died with the block above,
    // yet its entry is still counted until a Set comes across it.
    EXPECT_EQ(text.Changed.GetSubscriberCount(), 2u);
    text.Set(String("x"));
    // Checked before Drain on purpose: the dead entry is dropped within Set, not when the value is
    // delivered.
    EXPECT_EQ(text.Changed.GetSubscriberCount(), 1u);
    Drain();
    EXPECT_EQ(stays->Values(), (std::vector<std::string>{"x"}));
}

} // namespace
