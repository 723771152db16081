// SPDX-License-Identifier: Apache-2.0
// EnumStringParser, ObjectBaseName and ExtremeHelper.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "host/mojoutil/enum_string_parser.h"
#include "host/mojoutil/extreme_helper.h"
#include "host/mojoutil/object_base_name.h"

namespace {

// Checks three small helpers against literal expectations: a parser that holds a list of choices
// and one selected index and writes both as text joined by bars, a function that shortens a type
// name, and one that fills in the lowest and highest value of a type. Several parser tests share
// one three-choice list, appended in a fixed order because they refer to choices by index: "km/h"
// is 1 and "path_length/s" is 2. The larger cases run from tables, with a trace that names the
// failing row.
void FillUnits(EnumStringParser& p) {
  p.Append("m/s");
  p.Append("km/h");
  p.Append("path_length/s");
}

TEST(EnumStringParserTest, StringCarriesChoicesAndSelection) {
  EnumStringParser p;
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.GetSelection(), -1);
  FillUnits(p);
  EXPECT_EQ(p.GetEnumString(), "m/s|km/h|path_length/s");
  p.SetSelection(2);
  EXPECT_EQ(p.GetEnumString(), "m/s|km/h|[path_length/s]");
  // Three choices make 0 to 2 the valid indices. An index outside them does not keep the earlier 2
  // but clears the selection to -1.
  p.SetSelection(7);
  EXPECT_EQ(p.GetSelection(), -1);
  p.SetSelection(-1);
  EXPECT_EQ(p.GetSelection(), -1);
}

TEST(EnumStringParserTest, RoundTripSelectsEveryChoiceAgain) {
  // Starting at -1 covers the string without brackets: for the reader's own list it is accepted
  // and clears the selection.
  for (int index = -1; index < 3; ++index) {
    SCOPED_TRACE(index);
    EnumStringParser writer;
    FillUnits(writer);
    writer.SetSelection(index);
    EnumStringParser reader;
    FillUnits(reader);
    // The starting selection has to differ from index, or a call that did nothing would pass: -1,
    // 0, 1 and 2 start from 2, 1, 0 and -1.
    reader.SetSelection(1 - index);  // something else first
    EXPECT_TRUE(reader.SetSelection(writer.GetEnumString()));
    EXPECT_EQ(reader.GetSelection(), index);
  }
}

TEST(EnumStringParserTest, ForeignStringsLeaveTheSelection) {
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
    int selection;
  };
  // A single marked name is looked up on its own, so "a|[km/h]|b" selects 1 although its
  // neighbours are unknown here. Refused text must leave the initial 0 in place.
  const Case cases[] = {
      {"plain choice name", "km/h", true, 1},
      {"marked choice in another list", "a|[km/h]|b", true, 1},
      {"unknown plain name", "mph", false, 0},
      {"unknown marked name", "m/s|[mph]", false, 0},
      {"two marks", "[m/s]|[km/h]|path_length/s", false, 0},
      {"another list without mark", "a|b", false, 0},
      {"empty text", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnumStringParser p;
    FillUnits(p);
    p.SetSelection(0);
    EXPECT_EQ(p.SetSelection(std::string(c.text)), c.accepted);
    EXPECT_EQ(p.GetSelection(), c.selection);
  }
}

TEST(EnumStringParserTest, ReadEnumStringBuildsTheListAStringNames) {
  struct Case {
    const char* name;
    const char* text;
    bool isList;
    std::vector<std::string> choices;
    int selection;
  };
  // A bar is what makes text a list, so "[km/h]" is refused. Brackets mark a choice only when they
  // enclose all of it, which is why "a[1]" keeps its name.
  const Case cases[] = {
      {"marked last", "m/s|km/h|[path_length/s]", true, {"m/s", "km/h", "path_length/s"}, 2},
      {"nothing marked", "a|b", true, {"a", "b"}, -1},
      {"two marked", "[a]|[b]|c", true, {"a", "b", "c"}, -1},
      {"an empty choice", "a||[c]", true, {"a", "", "c"}, 2},
      {"brackets inside a name stay", "a[1]|[b]", true, {"a[1]", "b"}, 1},
      {"a plain name is no list", "[km/h]", false, {}, -1},
      {"empty text", "", false, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnumStringParser list;
    EXPECT_EQ(ReadEnumString(c.text, list), c.isList);
    std::vector<std::string> choices;
    choices.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) choices.push_back(list.Choice(i));
    EXPECT_EQ(choices, c.choices);
    EXPECT_EQ(list.GetSelection(), c.selection);
    // What it read writes back as the same text whenever one choice is marked.
    if (c.selection >= 0) {
      // Without a selection the text can differ: "[a]|[b]|c" reads as -1 and would be written
      // without brackets.
      EXPECT_EQ(list.GetEnumString(), c.text);
    }
  }
}

TEST(ObjectBaseNameTest, StripsTheMakerPrefix) {
  struct Case {
    const char* typeName;
    const char* base;
  };
  // Only the part up to the first underscore goes, and a name that would become empty, such as
  // "QV_", stays whole.
  const Case cases[] = {
      {"QV_Mover", "Mover"},
      {"QV_Path", "Path"},
      {"Camera", "Camera"},
      {"QV_", "QV_"},
      {"_Lead", "Lead"},
      {"A_B_C", "B_C"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    EXPECT_EQ(ObjectBaseName(c.typeName), c.base);
  }
}

TEST(ExtremeHelperTest, ExtremesOfEachType) {
  int il = 0, ih = 0;
  ExtremeHelper::GetExtremes(il, ih);
  EXPECT_EQ(il, INT_MIN);
  EXPECT_EQ(ih, INT_MAX);
  double dl = 0, dh = 0;
  ExtremeHelper::GetExtremes(dl, dh);
  // The low end is -DBL_MAX because DBL_MIN is the smallest positive normal value.
  EXPECT_EQ(dl, -DBL_MAX);
  EXPECT_EQ(dh, DBL_MAX);
  Vec3d vl, vh;
  ExtremeHelper::GetExtremes(vl, vh);
  EXPECT_EQ(vl, Vec3d(-DBL_MAX, -DBL_MAX, -DBL_MAX));
  EXPECT_EQ(vh, Vec3d(DBL_MAX, DBL_MAX, DBL_MAX));
  // The low string starts non-empty so that the check sees it being cleared.
  std::string sl = "x", sh;
  ExtremeHelper::GetExtremes(sl, sh);
  EXPECT_EQ(sl, "");
  EXPECT_LT(std::string("zzz"), sh);
  // std::string compares bytes as unsigned, so 0xfe sorts above ASCII text and the high string has
  // to exceed even that.
  EXPECT_LT(std::string("\xfe\xff"), sh);
}

}  // namespace
