#include <gtest/gtest.h>

#include <functional>

#include "hv/common/Assert.h"
#include "hv/configuration/Element.h"

namespace hv::configuration {
namespace {

using hv::common::String;

TEST(ElementTest, FirstContentFixesTheKind)
{
    Element map;
    EXPECT_EQ(map.GetType(), Element::kUndefined);
    map.GetOrAddChild(String("a"));
    EXPECT_EQ(map.GetType(), Element::kMap);

    Element list;
    list.AppendListItem();
    EXPECT_EQ(list.GetType(), Element::kList);

    Element scalar;
    scalar.SetValue(String("x"));
    scalar.SetValue(String("y"));
    EXPECT_EQ(scalar.GetType(), Element::kScalar);
    EXPECT_EQ(scalar.GetScalar(), String("y"));
}

// Content of a second kind is a programming error and stops the process.
TEST(ElementDeathTest, ContentOfAnotherKindStops)
{
    struct Case {
        const char* name;
        std::function<void(Element&)> make;
        std::function<void(Element&)> misuse;
    };
    const auto toMap = [](Element& e) { e.GetOrAddChild(String("k")); };
    const auto toList = [](Element& e) { e.AppendListItem(); };
    const auto toScalar = [](Element& e) { e.SetValue(String("v")); };
    const Case cases[] = {
        {"child of list", toList, toMap},   {"child of scalar", toScalar, toMap},
        {"item of map", toMap, toList},     {"item of scalar", toScalar, toList},
        {"value of map", toMap, toScalar},  {"value of list", toList, toScalar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Element e;
                c.make(e);
                c.misuse(e);
            },
            ::testing::ExitedWithCode(hv::common::kAssertionExitCode), "assertion failed");
    }
}

TEST(ElementTest, LookupsOnTheWrongKindAnswerEmpty)
{
    Element list;
    list.AppendListItem()->SetValue(String("x"));
    Element map;
    map.GetOrAddChild(String("k"))->SetValue(String("v"));
    Element undefined;

    for (const Element* e : {&list, &map, &undefined}) {
        String out("unchanged");
        EXPECT_FALSE(e->GetValue(out));
        EXPECT_EQ(out, String("unchanged"));
        EXPECT_TRUE(e->GetScalar().IsEmpty());
    }
    Element::Ptr found;
    EXPECT_FALSE(list.GetChild(String("k"), found));
    EXPECT_TRUE(list.GetKeys().IsEmpty());
    EXPECT_FALSE(map.GetListItem(0, found));
    EXPECT_EQ(map.GetListCount(), 0u);
    EXPECT_FALSE(found);
}

TEST(ElementTest, ListItemAtTheCountIsAbsent)
{
    Element list;
    list.AppendListItem()->SetValue(String("a"));
    list.AppendListItem()->SetValue(String("b"));
    Element::Ptr item;
    ASSERT_TRUE(list.GetListItem(1, item));
    EXPECT_EQ(item->GetScalar(), String("b"));
    EXPECT_FALSE(list.GetListItem(2, item));
}

TEST(ElementTest, KeysAreExactText)
{
    Element map;
    map.GetOrAddChild(String("Key"))->SetValue(String("upper"));
    map.GetOrAddChild(String("key"))->SetValue(String("lower"));
    map.GetOrAddChild(String("\xc3\xa9"))->SetValue(String("e acute"));
    EXPECT_EQ(map.GetKeys().Count(), 3u);
    Element::Ptr child;
    ASSERT_TRUE(map.GetChild(String("key"), child));
    EXPECT_EQ(child->GetScalar(), String("lower"));
    EXPECT_FALSE(map.GetChild(String("KEY"), child));
    // Asking again returns the same child, not a new one.
    EXPECT_EQ(map.GetOrAddChild(String("Key")).Get(), map.GetOrAddChild(String("Key")).Get());
}

// Look-up-and-add leaves the path in the tree; look-up only does not.
TEST(ElementTest, LookUpAndAddLeavesThePath)
{
    Element root;
    root.GetOrAddChild(String("other"))->SetValue(String("x"));
    Element::Ptr found;
    EXPECT_FALSE(root.GetChild(String("a"), found));
    EXPECT_EQ(root.GetKeys().Count(), 1u);

    EXPECT_TRUE(root.GetOrAddChild(String("a"))->GetOrAddChild(String("b"))->GetScalar().IsEmpty());
    ASSERT_TRUE(root.GetChild(String("a"), found));
    EXPECT_EQ(found->GetType(), Element::kMap);
    Element::Ptr b;
    ASSERT_TRUE(found->GetChild(String("b"), b));
    EXPECT_EQ(b->GetType(), Element::kUndefined);
}

TEST(ElementTest, CopiesShareTheirChildren)
{
    Element original;
    original.SetLine(7);
    original.GetOrAddChild(String("k"))->SetValue(String("old"));
    Element copy(original);
    EXPECT_EQ(copy.GetLine(), 7);
    copy.GetOrAddChild(String("k"))->SetValue(String("new"));
    Element::Ptr child;
    ASSERT_TRUE(original.GetChild(String("k"), child));
    EXPECT_EQ(child->GetScalar(), String("new"));
}

} // namespace
} // namespace hv::configuration
