// The USER_* macros of the message templates over one user, after the
// common macros.
#include "templates/msg_templates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config.h"
#include "platform/dos_time.h"

namespace {

// Holds one message template object over a fixed clock and a small configuration.
class MsgTemplates : public ::testing::Test {
 protected:
  MsgTemplates() : clock(dos::LocalTime{2024, 3, 5, 13, 45, 31, 0, 2}) {
    cfg.body.set_sysop_name("Sysop");
    set_run_config(&cfg);
    dos::set_clock(&clock);
    // The clock has to be installed by now, since the empty user takes its dates from the creation
    // time.
    tp = std::make_unique<TEV_Msgs>();  // made at the clock's time
  }
  ~MsgTemplates() override {
    // Runs before the members are destroyed, so neither global is left pointing at a dead clock or
    // configuration.
    dos::set_clock(nullptr);
    set_run_config(nullptr);
  }
  std::string expand(const std::string& line) {
    std::string out;
    t().expand_macros(line, out);
    return out;
  }
  dos::FixedClock clock;
  Config cfg;
  // Held by pointer because a plain member would be built before the constructor body installs the
  // clock.
  std::unique_ptr<TEV_Msgs> tp;
  TEV_Msgs& t() { return *tp; }
};

// A user whose numbers try the formatting: 1000 is the smallest that needs a separator, 1234567
// needs two, and -5 keeps its sign.
UserNode user(const std::string& name) {
  UserNode u;
  u.name = name;
  u.alias = "Johnny";
  u.city = "Oslo";
  u.calls = 1000;
  u.posts = 12;
  u.uploads = 3;
  u.downloads = 1234567;
  u.upload_kb = 4;
  u.download_kb = -5;
  u.security = 65535;
  u.credit = -1;  // shown as the unsigned 65,535
  u.birth_date.set_fields(1970, 7, 4, 0, 0, 0);
  u.subscription_date.set_fields(2025, 1, 31, 0, 0, 0);
  return u;
}

TEST_F(MsgTemplates, UserMacros) {
  const UserNode u = user("John Q Smith");
  t().set_user(&u);
  struct Case {
    const char* line;
    const char* out;
  };
  // In the aligned row the field is 14 wide, nine for the name and five marks, so the 12
  // characters of the user name get two blanks.
  const Case cases[] = {
      {"@USER_NAME@", "John Q Smith"},
      {"@USER_FIRST@", "John"},
      {"@USER_LAST@", "Smith"},
      {"@USER_ALIAS@", "Johnny"},
      {"@USER_CITY@", "Oslo"},
      {"@USER_BDATE@", "07-04-1970"},
      {"@USER_SUBDATE@", "01-31-2025"},
      {"@USER_CALLS@", "1,000"},
      {"@USER_POSTS@", "12"},
      {"@USER_ULS@", "3"},
      {"@USER_DLS@", "1,234,567"},
      {"@USER_ULKB@", "4"},
      {"@USER_DLKB@", "-5"},
      {"@USER_SECURITY@", "65,535"},
      {"@USER_CREDIT@", "65,535"},
      {"@user_name<<<<<@|", "John Q Smith  |"},
      {"@DATE@ @SYSOP@ to @USER_FIRST@", "03-05-24 Sysop to John"},
      {"@USER_NOTHING@", "[UNDEFINED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.line), c.out) << c.line;
}

TEST_F(MsgTemplates, FirstAndLastNames) {
  struct Case {
    const char* name;
    const char* first;
    const char* last;
  };
  // Without a blank the whole name serves as both first and last name; with a trailing blank the
  // last name is empty.
  const Case cases[] = {{"Cher", "Cher", "Cher"}, {"Ann Lee", "Ann", "Lee"}, {"Ann ", "Ann", ""}, {"", "", ""}};
  for (const Case& c : cases) {
    const UserNode u = user(c.name);
    t().set_user(&u);
    EXPECT_EQ(expand("@USER_FIRST@"), c.first) << c.name;
    EXPECT_EQ(expand("@USER_LAST@"), c.last) << c.name;
  }
}

TEST_F(MsgTemplates, NoUserIsTheEmptyUser) {
  // No user has been set yet, so the constructor's empty user answers, with the clock's date as
  // the birth date.
  EXPECT_EQ(expand("[@USER_NAME@][@USER_CALLS@][@USER_BDATE@]"), "[][0][03-05-2024]");
  const UserNode u = user("John Smith");
  t().set_user(&u);
  // After this no field of John Smith may show through: the security level is back to 0 from
  // 65535.
  t().set_user(nullptr);
  EXPECT_EQ(expand("[@USER_NAME@][@USER_CITY@][@USER_SECURITY@]"), "[][][0]");
}

}  // namespace
