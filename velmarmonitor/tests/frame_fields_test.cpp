// What the details pane and the table say of a frame's values.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame_fields.h"
#include "frame_text.h"
#include "record_builders.h"

namespace velmar::monitor {
namespace {

using velmarnrd::Kind;

TEST(FrameFieldsTest, ValuesAreNamedAsTheProtocolNamesThem) {
    const struct {
        Kind kind;
        std::size_t index;
        std::size_t count;
        const char* name;
    } cases[] = {
        {Kind::TavixCommand, 0, 34, "Modifier 0"},
        {Kind::TavixCommand, 1, 34, "Modifier 1"},
        {Kind::TavixCommand, 2, 34, "Position, point 0"},
        {Kind::TavixCommand, 17, 34, "Position, point 15"},
        {Kind::TavixCommand, 18, 34, "Info, point 0"},
        {Kind::TavixCommand, 33, 34, "Info, point 15"},
        {Kind::NimbalCommand, 0, 18, "Position 0 (first point)"},
        {Kind::NimbalCommand, 1, 18, "Position 1 (count)"},
        {Kind::NimbalCommand, 2, 18, "Send, point 0"},
        {Kind::NimbalCommand, 17, 18, "Send, point 15"},
        {Kind::TavixAnswer, 3, 16, "Info, point 3"},
        {Kind::NimbalAnswer, 15, 16, "Receive, point 15"},
        // A count the kind does not carry (a brain's -5 answers such commands): plain numbers.
        {Kind::TavixCommand, 5, 17, "Value 5"},
        {Kind::NimbalAnswer, 0, 2, "Value 0"},
    };
    // valueName goes by kind, index and count: a Tavix command of 34 gives two modifiers, then 16
    // positions and 16 infos; a Nimbal command of 18 gives two positions, then 16 sends; answers
    // of 16 give one name per point; any other count falls back to "Value n".
    for (const auto& c : cases)
        EXPECT_EQ(valueName(c.kind, c.index, c.count), c.name) << velmarnrd::kindLetter(c.kind) << c.index;
}

TEST(FrameFieldsTest, TheDetailsListEveryValueUnderItsPoint) {
    traffic::Record r = test::answer(5);
    r.kind = Kind::NimbalAnswer;
    r.values = {0, 0, 100, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // TimeFormat{} is the default format; only the Values field is inspected.
    const auto fields = frameFields(Frame{r, 1, 0, 5}, TimeFormat{});
    const auto values = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.name == "Values"; });
    ASSERT_NE(values, fields.end());
    // The field's own value is the count, and each part is one value under its point's name.
    EXPECT_EQ(values->value, "16");
    ASSERT_EQ(values->parts.size(), 16u);
    EXPECT_EQ(values->parts[2].name, "Receive, point 2");
    EXPECT_EQ(values->parts[2].value, "100");
    EXPECT_EQ(values->parts[3].value, "-1");
}

TEST(FrameFieldsTest, TheValuesColumnIsCutWithAnEllipsis) {
    const struct {
        std::vector<int32_t> values;
        std::size_t limit;
        const char* text;
    } cases[] = {
        {{}, 40, ""},
        {{1, 2, 3}, 40, "1 2 3"},
        {{1, 2, 3}, 5, "1 2 3"},                       // the last value needs no room for an ellipsis
        {{1, 2, 3, 4}, 5, "1 2 \u2026"},
        {{-2147483648, 7}, 10, "\u2026"},
        {{0, 0, 100, -1, 0, 0, 0, 0}, 12, "0 0 100 -1 \u2026"},  // 12 characters with the ellipsis
    };
    // compactValues keeps whole values within limit characters and ends in an ellipsis when any
    // are dropped: {1,2,3,4} at 5 gives "1 2 …", and -2147483648, already 11 characters, leaves
    // only the ellipsis.
    for (const auto& c : cases) EXPECT_EQ(compactValues(c.values, c.limit), c.text) << c.limit;
}

}  // namespace
}  // namespace velmar::monitor
