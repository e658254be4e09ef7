// ActionScript values and objects held by the host, and the DataProvider
// class over a data provider the test's host services make: movies from
// the SWF writer calling its methods through the real core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KitHooks.h"
#include "testing/SwfWriter.h"
#include "ui/kit/Player.h"
#include "ui/kit/Values.h"

namespace {

namespace swf = qeltest::swf;

// What the host side observed, in call order. Rows and Services write here and the test compares
// the whole log, so a call too many, too few or out of order fails it.
struct Calls {
    std::vector<std::string> log;
    int created = 0, released = 0;
};
// Rows and Services reach the record only through this pointer, so it has to be set for as long as
// a script can call the host or a provider can be released. The fixture sets and clears it.
Calls* g_calls = nullptr;

// Each method answers something different, so the value a script receives tells which method ran
// and with which index.
class Rows final : public vesk::HostDataProvider {
public:
    // The script sees this number unchanged: dp.getLength() reads back as "7".
    int32_t Length() override {
        g_calls->log.push_back("length");
        return 7;
    }
    void Request(vesk::RequestResult& out, int32_t first) override {
        g_calls->log.push_back("request " + std::to_string(first));
        // The code is what the script finds as "status": 2 here and 1 in the two-argument
        // overload, which tells the overloads apart.
        out.code = 2;
        Row(out, u"one");
    }
    void Request(vesk::RequestResult& out, int32_t first, int32_t second) override {
        g_calls->log.push_back("request " + std::to_string(first) + " " + std::to_string(second));
        out.code = 1;
        Row(out, u"two");
    }
    void Request(vesk::RequestResult& out, int32_t first, int32_t second, const vesk::ScriptObject& array) override {
        g_calls->log.push_back("request " + std::to_string(first) + " " + std::to_string(second) +
                               (array.IsValid() ? " array" : " none"));
        out.code = 5;  // any other code: status 0
        Row(out, u"three");
    }
    int32_t InsertAt(int32_t index, const vesk::ScriptObject& o) override {
        g_calls->log.push_back("insert " + std::to_string(index) + (o.IsValid() ? " object" : ""));
        // The index is folded into the answer, so one number checks both directions: insertAt(2,
        // {}) gives 42, and replace(1, {}) gives 51 below.
        return 40 + index;
    }
    int32_t Replace(int32_t index, const vesk::ScriptObject&) override {
        g_calls->log.push_back("replace " + std::to_string(index));
        return 50 + index;
    }
    bool Remove(int32_t index) override {
        g_calls->log.push_back("remove " + std::to_string(index));
        // Index 3 gives true and 4 gives false, so the script's result is shown to come from here
        // and not from a constant.
        return index == 3;
    }
    // Set by CreateDataProvider before the object is handed over. Row needs it, because script
    // objects and values belong to a player and those of another player are refused.
    vesk::Player* player = nullptr;

private:
    // The data: an object whose "name" the script reads back.
    void Row(vesk::RequestResult& out, const char16_t* name) {
        vesk::ScriptObject row(player, false);
        vesk::ScriptValue v(player);
        v.SetString(name);
        EXPECT_EQ(row.SetMember("name", v), 0);
        // The result has to keep the object reachable after the local handle ends with this
        // function: the script reads data.name only after Request has returned.
        out.data = row;
    }
};

class Services final : public vesk::HostServices {
public:
    // The object is made with new and handed to the caller, which gives it back through
    // ReleaseDataProvider, where it is deleted. Both sides are counted, so a test can check that
    // they balance.
    vesk::HostDataProvider* CreateDataProvider(vesk::Player* player, const char16_t* name) override {
        EXPECT_EQ(std::u16string(name), u"rows");
        ++g_calls->created;
        auto* r = new Rows;
        r->player = player;
        return r;
    }
    void ReleaseDataProvider(vesk::HostDataProvider* p) override {
        ++g_calls->released;
        delete p;
    }
};

class Values : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the kit starts, so the services never run without a record to write to.
        g_calls = &calls;
        ASSERT_TRUE(kit.Start(&services));
    }
    void TearDown() override {
        // The kit stops before the pointer is cleared, because a provider released during the stop
        // would still count through g_calls.
        kit.Stop();
        g_calls = nullptr;
    }
    static std::vector<uint8_t> Empty() {
        swf::Movie m(8, 100, 100, 10);
        m.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
        return m.Build();
    }
    // There is no Advance here: the first frame's actions have run by the time LoadMovie returns,
    // and the DataProvider test reads their results straight away. Loading into a player that
    // already has a movie replaces that movie.
    static void Load(vesk::Player& p, const std::vector<uint8_t>& bytes) {
        ASSERT_GE(p.LoadMovie(bytes.data(), uint32_t(bytes.size()), 0), 0);
    }
    // Gives a root variable as text for comparison: a string as it is, a number through %g (7
    // becomes "7"), and a failed read as its code in angle brackets, such as "<-17>".
    static std::string Var(vesk::Player& p, const char16_t* name) {
        vesk::ClipHandle root;
        root.Attach(&p, u"_root");
        std::u16string text;
        const int32_t r = root.GetVariableString(name, text);
        if (r == vesk::OtherType) {
            double d = 0;
            root.GetVariableNumber(name, d);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", d);
            return buf;
        }
        if (r != 0) return "<" + std::to_string(r) + ">";
        // Each UTF-16 unit is narrowed to one char, which keeps ASCII intact; the texts expected
        // below are all ASCII.
        return std::string(text.begin(), text.end());
    }
    Calls calls;
    Services services;
    kittest::KitScope kit;
};

// The kinds seen here are 0 undefined, 1 number, 2 boolean, 3 string, 4 object and 5 array.
TEST_F(Values, KindsConversionsAndObjectsOfAValue) {
    vesk::Player p;
    Load(p, Empty());
    vesk::ScriptValue v(&p);
    EXPECT_EQ(v.GetKind(), 0);
    double n = 0;
    EXPECT_EQ(v.GetNumber(n), -1) << "undefined is no number";
    ASSERT_EQ(v.SetNumber(2.5), 0);
    EXPECT_EQ(v.GetKind(), 1);
    EXPECT_EQ(v.GetNumber(n), 0);
    EXPECT_EQ(n, 2.5);
    std::u16string text;
    // Reading as text converts, so the number 2.5 comes out as "2.5" and the value remains a
    // number.
    EXPECT_EQ(v.GetString(text), 0);
    EXPECT_EQ(text, u"2.5");
    ASSERT_EQ(v.SetBool(true), 0);
    EXPECT_EQ(v.GetKind(), 2);
    ASSERT_EQ(v.SetString(u"h\u00e9"), 0);
    EXPECT_EQ(v.GetKind(), 3);
    EXPECT_EQ(v.GetString(text), 0);
    EXPECT_EQ(text, u"h\u00e9");
    // The second constructor argument chooses between a plain object (false) and an array (true).
    vesk::ScriptObject object(&p, false), array(&p, true), out;
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(object.GetPlayer(), &p);
    ASSERT_EQ(v.SetObject(object), 0);
    EXPECT_EQ(v.GetKind(), 4);
    // Objects and arrays are kept apart: GetArray refuses a plain object, and GetObject refuses an
    // array further down.
    EXPECT_EQ(v.GetArray(out), -1);
    EXPECT_EQ(v.GetObject(out), 0);
    // Compares the underlying objects, so the value must hand back the same script object and not
    // an equal one.
    EXPECT_EQ(out.object, object.object);
    ASSERT_EQ(v.SetObject(array), 0);
    EXPECT_EQ(v.GetKind(), 5);
    EXPECT_EQ(v.GetObject(out), -1);
    EXPECT_EQ(v.GetArray(out), 0);
    // Copies are values of their own.
    vesk::ScriptValue copy = v;
    copy.SetNumber(1);
    EXPECT_EQ(v.GetKind(), 5);
    EXPECT_EQ(copy.GetKind(), 1);
}

TEST_F(Values, ValuesOutliveTheirMovieAndRefuseAnotherPlayers) {
    vesk::Player p, q;
    Load(p, Empty());
    Load(q, Empty());
    vesk::ScriptValue mine(&p), theirs(&q);
    vesk::ScriptObject object(&p, false), other(&q, false);
    mine.SetNumber(1);
    theirs.SetNumber(2);
    EXPECT_EQ(object.SetMember("a", mine), 0);
    // The value comes from q's movie and the object from p's, so the store is refused; the same
    // holds for objects set as members or put into a value.
    EXPECT_EQ(object.SetMember("b", theirs), vesk::OtherPlayer);
    EXPECT_EQ(object.SetMemberObject("c", other), vesk::OtherPlayer);
    vesk::ScriptObject inner(&p, false);
    EXPECT_EQ(object.SetMemberObject("d", inner), 0);
    EXPECT_EQ(mine.SetObject(other), vesk::OtherPlayer);
    // The movie reloads: the old value and object answer -34 everywhere,
    // and can still be copied and destroyed.
    Load(p, Empty());
    double n = 0;
    std::u16string text;
    vesk::ScriptObject out;
    EXPECT_EQ(mine.GetKind(), vesk::ValuePlayerGone);
    EXPECT_EQ(mine.GetNumber(n), vesk::ValuePlayerGone);
    EXPECT_EQ(mine.SetNumber(3), vesk::ValuePlayerGone);
    EXPECT_EQ(mine.GetString(text), vesk::ValuePlayerGone);
    EXPECT_EQ(mine.GetObject(out), vesk::ValuePlayerGone);
    // Both refusals could apply, as theirs also belongs to q. The object's own lost movie takes
    // precedence over the foreign value.
    EXPECT_EQ(object.SetMember("a", theirs), vesk::ValuePlayerGone);
    EXPECT_EQ(object.GetPlayer(), nullptr);
    vesk::ScriptObject fresh(&p, false);
    // The player is the same one, but mine was made under the previous movie. Values are tied to
    // the loaded movie, not just to the Player.
    EXPECT_EQ(fresh.SetMember("a", mine), vesk::ValuePlayerGone);
    vesk::ScriptValue copy = mine;
    EXPECT_EQ(copy.GetKind(), vesk::ValuePlayerGone);
    EXPECT_EQ(theirs.GetKind(), 1) << "the other player's movie is still there";
}

// ---- DataProvider ----

// name = object.method(args...): the arguments pushed last first.
struct Script {
    swf::Actions a;
    Script& Call(const std::string& name, const std::string& object, const std::string& method,
                 const std::vector<std::string>& args) {
        // The target name goes first and stays at the bottom of the stack until ActSetVariable
        // takes it with the result. For r2 = dp.request(-1.5, 4) the pushes are "r2", 4, -1.5, the
        // count 2, dp and "request".
        a.PushString(name);
        for (size_t i = args.size(); i-- > 0;) Arg(args[i]);
        a.PushInt(int32_t(args.size())).PushString(object).Op(swf::ActGetVariable).PushString(method)
            .Op(swf::ActCallMethod).Op(swf::ActSetVariable);
        return *this;
    }
    // name = object.member.member2
    Script& Get(const std::string& name, const std::string& object, const std::vector<std::string>& members) {
        a.PushString(name).PushString(object).Op(swf::ActGetVariable);
        // Each step replaces the object on top of the stack with its member, so {"data", "length"}
        // walks r0.data.length.
        for (const std::string& m : members) a.PushString(m).Op(swf::ActGetMember);
        a.Op(swf::ActSetVariable);
        return *this;
    }
    // name = String(variable)
    Script& Text(const std::string& name, const std::string& variable) {
        a.PushString(name).PushString(variable).Op(swf::ActGetVariable).PushInt(1).PushString("String")
            .Op(swf::ActCallFunction).Op(swf::ActSetVariable);
        return *this;
    }
    // "#5" a number, "[]" an empty array, "{}" an empty object, "$x" a variable, else a string.
    void Arg(const std::string& s) {
        // The first character decides the kind. An empty string is also fine here: s[0] is then
        // the terminating null, and the last branch pushes the empty text.
        if (s[0] == '#')
            a.PushNumber(std::stod(s.substr(1)));
        else if (s == "[]")
            a.PushInt(0).Op(swf::ActInitArray);
        else if (s == "{}")
            a.PushInt(0).Op(swf::ActInitObject);
        else if (s[0] == '$')
            a.PushString(s.substr(1)).Op(swf::ActGetVariable);
        else
            a.PushString(s);
    }
    // Constructs from the script variable DP, so the script must have assigned the class to it
    // earlier.
    Script& New(const std::string& name, const std::vector<std::string>& args) {
        a.PushString(name);
        for (size_t i = args.size(); i-- > 0;) Arg(args[i]);
        a.PushInt(int32_t(args.size())).PushString("DP").Op(swf::ActNewObject).Op(swf::ActSetVariable);
        return *this;
    }
};

TEST_F(Values, TheDataProviderForwardsItsMethodsToTheHostsObject) {
    Script s;
    // DP = vesk.utils.DataProvider, assigned first because New looks it up by that name.
    s.a.PushString("DP").PushString("vesk").Op(swf::ActGetVariable).PushString("utils").Op(swf::ActGetMember)
        .PushString("DataProvider").Op(swf::ActGetMember).Op(swf::ActSetVariable);
    // Only dp, made from exactly one string, gets a host object. The other three show what is left
    // without one: toString gives "[object Object]" and getLength yields no value.
    s.New("none", {}).New("number", {"#5"}).New("two", {"rows", "rows"}).New("dp", {"rows"});
    s.Call("noneText", "none", "toString", {}).Call("numberLength", "number", "getLength", {});
    s.Call("length", "dp", "getLength", {}).Call("lengthArg", "dp", "getLength", {"#1"});
    // A request without arguments is answered without the host: status 0 and data whose length is
    // 0. The badly typed requests r3bad and r1bad get status 0 as well.
    s.Call("r0", "dp", "request", {}).Get("s0", "r0", {"status"}).Get("n0", "r0", {"data", "length"});
    s.Call("r1", "dp", "request", {"#2.9"}).Get("s1", "r1", {"status"}).Get("d1", "r1", {"data", "name"});
    s.Call("r2", "dp", "request", {"#-1.5", "#4"}).Get("s2", "r2", {"status"}).Get("d2", "r2", {"data", "name"});
    s.Call("r3", "dp", "request", {"#1", "#2", "[]"}).Get("s3", "r3", {"status"}).Get("d3", "r3", {"data", "name"});
    s.Call("r3bad", "dp", "request", {"#1", "#2", "#5"}).Get("s3bad", "r3bad", {"status"})
        .Get("n3bad", "r3bad", {"data", "length"});
    s.Call("r1bad", "dp", "request", {"x"}).Get("s1bad", "r1bad", {"status"});
    // insertAt wants a number and a plain object. A wrong type, even an array, gives -1, while a
    // missing argument gives no value at all ("<-17>").
    s.Call("ins", "dp", "insertAt", {"#2", "{}"}).Call("insArray", "dp", "insertAt", {"#2", "[]"});
    s.Call("insText", "dp", "insertAt", {"x", "{}"}).Call("insOne", "dp", "insertAt", {"#2"});
    s.Call("rep", "dp", "replace", {"#1", "{}"});
    s.Call("rem", "dp", "remove", {"#3"}).Call("remOther", "dp", "remove", {"#4"});
    s.Call("remNone", "dp", "remove", {}).Call("remText", "dp", "remove", {"x"});
    // Turned into strings in place, so Var reads "true" or "false" and the results are checked as
    // booleans.
    for (const char* v : {"rem", "remOther", "remNone", "remText"}) s.Text(v, v);
    s.Call("text", "dp", "toString", {}).Call("self", "dp", "valueOf", {}).Call("selfText", "self", "toString", {});
    s.a.Op(swf::ActStop);
    swf::Movie m(8, 100, 100, 10);
    m.Do(s.a).ShowFrame();
    vesk::Player p;
    Load(p, m.Build());
    EXPECT_EQ(calls.created, 1) << "no argument, a number or two arguments make no host object";
    struct Expect {
        const char16_t* variable;
        const char* value;
    };
    const Expect expects[] = {
        {u"noneText", "[object Object]"}, {u"numberLength", "<-17>"},
        {u"length", "7"}, {u"lengthArg", "-1"},
        {u"s0", "0"}, {u"n0", "0"},
        {u"s1", "2"}, {u"d1", "one"},
        {u"s2", "1"}, {u"d2", "two"},
        {u"s3", "0"}, {u"d3", "three"},
        {u"s3bad", "0"}, {u"n3bad", "0"}, {u"s1bad", "0"},
        {u"ins", "42"}, {u"insArray", "-1"}, {u"insText", "-1"}, {u"insOne", "<-17>"},
        {u"rep", "51"},
        {u"rem", "true"}, {u"remOther", "false"}, {u"remNone", "false"}, {u"remText", "false"},
        {u"text", "[object DataProvider]"}, {u"selfText", "[object DataProvider]"},
    };
    for (const Expect& e : expects) EXPECT_EQ(Var(p, e.variable), e.value) << std::string(e.value);
    // Numbers reach the host cut toward zero; refused arguments never reach it.
    const std::vector<std::string> log = {"length", "request 2", "request -1 4", "request 1 2 array", "insert 2 object",
                                          "replace 1", "remove 3", "remove 4"};
    EXPECT_EQ(calls.log, log);
    // Unloaded while p is still alive, so the release is tied to the movie's end and not to the
    // player's destruction.
    EXPECT_EQ(p.UnloadMovie(), 0);
    EXPECT_EQ(calls.released, 1) << "the host object goes with its script object";
}

TEST(KitValues, NumbersForTheHostAreCutTowardZero) {
    // Values beyond the int32 range clamp to its ends and NaN becomes 0. A plain cast would be
    // undefined behaviour for these, so the conversion has to handle them before casting.
    const std::pair<double, int32_t> cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.0, 0}, {1e20, INT32_MAX}, {-1e20, INT32_MIN}, {std::nan(""), 0},
    };
    for (const auto& [n, i] : cases) EXPECT_EQ(vesk::ToHostInteger(n), i) << n;
}

}  // namespace
