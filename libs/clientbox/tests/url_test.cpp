/*
 * Pins down how Url splits, rebuilds, compares and resolves addresses, mostly with tables whose
 * rows hold an input and the exact result. Malformed input is covered in the same way, including
 * which parts a rejected address still shows. The text of each table row is put in the trace, so a
 * failure names its input.
 */
#include "hv/clientbox/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::clientbox {
namespace {

using hv::common::String;

std::string S(const String& text)
{
    return text.ToStdString();
}

// One input and the value expected from each getter. In the table below the port is 0 when a valid
// address gives no usable one, and 65535 whenever the address is rejected.
struct ParseCase {
    const char* text;
    bool valid;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    uint16_t port;
    const char* path;
};

TEST(UrlTest, ParsesOnTheFixedSeparators)
{
    const ParseCase cases[] = {
        {"http://example/a/b?x=1", true, "http", "", "", "example", 0, "/a/b?x=1"},
        {"https://host:8443", true, "https", "", "", "host", 8443, ""},
        {"https://host:", false, "https", "", "", "host", 65535, ""},
        {"http://host:/x", true, "http", "", "", "host", 0, "/x"},
        {"http://host:80x/y", false, "http", "", "", "host", 65535, "/y"},
        {"http://host:70000/", true, "http", "", "", "host", 0, "/"},
        {"http://host?x=1", true, "http", "", "", "host?x=1", 0, ""},
        {"example/a", false, "", "", "", "", 65535, ""},
        {"", false, "", "", "", "", 65535, ""},
        {"ftp://u:p@h:21/f", true, "ftp", "u", "p", "h", 21, "/f"},
        // A user without password.
        {"http://u@h/", true, "http", "u", "", "h", 0, "/"},
        // An "@" in the path, query or fragment is no user information.
        {"http://h:1/a@b", true, "http", "", "", "h", 1, "/a@b"},
        {"http://h/p?mail=a@b", true, "http", "", "", "h", 0, "/p?mail=a@b"},
        {"http://h#x@y", true, "http", "", "", "h#x@y", 0, ""},
        // The last "@" of the authority ends the user information.
        {"http://u:p@q@h/", true, "http", "u", "p@q", "h", 0, "/"},
        {"http://u:p@", false, "http", "u", "p", "", 65535, ""},
        // A colon in the path is no port separator.
        {"http://h/a:b", true, "http", "", "", "h", 0, "/a:b"},
        {"http://h:2/a:b", true, "http", "", "", "h", 2, "/a:b"},
        // Blanks and control characters would split a request line.
        {"http://h/a b", false, "", "", "", "", 65535, ""},
        {"http://h/a\r\nX-Injected: 1", false, "", "", "", "", 65535, ""},
        {"http://h\x7f/", false, "", "", "", "", 65535, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url(c.text);
        EXPECT_EQ(url.IsValid(), c.valid);
        // The static check must agree with the parsed object on every row.
        EXPECT_EQ(Url::IsValidUrl(c.text), c.valid);
        EXPECT_EQ(S(url.GetScheme()), c.scheme);
        EXPECT_EQ(S(url.GetUser()), c.user);
        EXPECT_EQ(S(url.GetPassword()), c.password);
        EXPECT_EQ(S(url.GetHost()), c.host);
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_EQ(S(url.GetPath()), c.path);
        if (!c.valid) {
            EXPECT_EQ(S(url.ToString()), "");
        }
    }
}

TEST(UrlTest, TextFormRoundTripsAndMasksThePassword)
{
    for (const char* text : {"http://example/a/b?x=1", "https://host:8443", "ftp://u:p@h:21/f"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(S(Url(text).ToString()), text);
    }
    // A user without a password gains a colon, so the printed form can differ from the input.
    EXPECT_EQ(S(Url("http://u@h/").ToString()), "http://u:@h/");
    // Only the log form hides the password; ToString gives it in full, as the ftp row above shows.
    EXPECT_EQ(S(Url("ftp://u:secret@h:21/f").ToLogString()), "ftp://u:***@h:21/f");
}

TEST(UrlTest, PartsNormaliseThePath)
{
    // A missing leading slash is added, except before a query or when the path is empty.
    EXPECT_EQ(S(Url("https", "host", "index.htm").GetPath()), "/index.htm");
    EXPECT_EQ(S(Url("https", "host", "?q=1").GetPath()), "?q=1");
    EXPECT_EQ(S(Url("https", "host", "").GetPath()), "");
    EXPECT_EQ(S(Url("http", "u", "p", "h", 8080, "x").ToString()), "http://u:p@h:8080/x");
    // A scheme and a host are both required, also when the address is built from parts.
    EXPECT_FALSE(Url("", "host", "/").IsValid());
    EXPECT_FALSE(Url("http", "", "/").IsValid());
    Url url;
    url.SetPort(5);
    EXPECT_EQ(url.GetPort(), 5);
}

TEST(UrlTest, SchemeAndOriginIgnoreLetterCase)
{
    EXPECT_TRUE(Url("HTTPS://h/").IsHttps());
    // With no port in the text, the effective port follows from the scheme; an explicit one wins.
    EXPECT_EQ(Url("HTTPS://h/").GetEffectivePort(), 443);
    EXPECT_EQ(Url("http://h/").GetEffectivePort(), 80);
    EXPECT_EQ(Url("http://h:81/").GetEffectivePort(), 81);
    // Origins compare effective ports, so a missing port equals 80 under http. The paths play no
    // part.
    EXPECT_TRUE(Url("http://H/a").IsSameOrigin(Url("HTTP://h:80/b")));
    EXPECT_FALSE(Url("http://h/").IsSameOrigin(Url("https://h/")));
    EXPECT_FALSE(Url("http://h/").IsSameOrigin(Url("http://h:8080/")));
    EXPECT_FALSE(Url("http://h/").IsSameOrigin(Url("http://g/")));
}

TEST(UrlTest, ResolvesReferences)
{
    // The base has every part filled in, so each row shows which ones survive. A reference with
    // its own host drops the user and password, and "?n=2" keeps the path but loses the old query
    // and fragment.
    const Url base("http://u:p@h:8080/a/b/c?q=1#f");
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"https://other/x", "https://other/x"},
        {"//other:1/y", "http://other:1/y"},
        {"/root?z", "http://u:p@h:8080/root?z"},
        {"d", "http://u:p@h:8080/a/b/d"},
        {"../d/./e", "http://u:p@h:8080/a/d/e"},
        {"../../../../d", "http://u:p@h:8080/d"},
        {"./", "http://u:p@h:8080/a/b/"},
        {"?n=2", "http://u:p@h:8080/a/b/c?n=2"},
        {"#g", "http://u:p@h:8080/a/b/c?q=1#g"},
        // A colon after the first slash is no scheme.
        {"x/y:z://w", "http://u:p@h:8080/a/b/x/y:z://w"},
    };
    // Relative paths start from the base's folder, /a/b/: "../d/./e" steps up to /a/ and gives
    // /a/d/e. Climbing past the root stops there, so four steps up still give /d.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(S(base.Resolve(c.reference).ToString()), c.expected);
    }
    // A base without a path still gets a slash between host and reference.
    EXPECT_EQ(S(Url("http://h").Resolve("x").ToString()), "http://h/x");
    EXPECT_FALSE(Url("nohost").Resolve("/x").IsValid());
}

} // namespace
} // namespace hv::clientbox
