// SPDX-License-Identifier: Apache-2.0
// "Did you mean ...?": the edit distance, how close a name must be to be offered, and the question.
#include "tools/qvhost/suggest/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::qvhost::suggest {

namespace {

// Distances worked by hand: each edit (insert, delete, replace, swap of
// neighbours) costs 1; case is not an edit.
TEST(Suggest, EditDistanceCountsInsertionsDeletionsReplacementsAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  } cases[] = {
      {"", "", 0},
      {"run", "run", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"rnu", "run", 1},
      {"Ofset", "Offset", 1},
      {"QV_Mower", "QV_Mover", 1},
      {"qv_mover", "QV_Mover", 0},
      {"ca", "abc", 3},  // a swap is of neighbours only, and each character once
      {"Pointsto", "Points to", 1},
      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance);
  }
}

// Offered only when close: a third of the typed length (at least 1), and
// for a single character only a difference of case; equally near names are
// all offered, a known name none.
TEST(Suggest, OnlyCloseNamesAreOfferedAndTiesTogether) {
  const std::vector<std::string> commands = {"info", "run", "watch", "save", "render"};
  struct Case {
    const char* typed;
    const std::vector<std::string>& known;
    const char* question;
  } cases[] = {
      {"rnu", commands, "did you mean \"run\"?"},
      {"rendr", commands, "did you mean \"render\"?"},
      {"RUN", commands, "did you mean \"run\"?"},
      {"play", commands, ""},
      {"run", commands, ""},
      {"x", commands, ""},
      {"R", std::vector<std::string>{"r", "s"}, "did you mean \"r\"?"},
      {"ru", commands, "did you mean \"run\"?"},
      {"rx", commands, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(DidYouMean(c.typed, c.known), c.question);
  }
  const std::vector<std::string> offsets = {"Points to/Offset", "Vertical above/Offset"};
  EXPECT_EQ(Nearest("Points to/Ofset", offsets), std::vector<std::string>{"Points to/Offset"});
  EXPECT_EQ(DidYouMean(std::vector<std::string>{"a", "b", "c"}),
            "did you mean \"a\", \"b\" or \"c\"?");
  EXPECT_EQ(DidYouMean("ab\"c", std::vector<std::string>{"ab\"d"}), "did you mean \"ab\\\"d\"?");
}

}  // namespace

}  // namespace qv::qvhost::suggest
