// The template class of the messages the system posts: user messages,
// enforcement notices and the reports to the sysop.  Besides the common
// macros it answers the USER_* macros from the user the message concerns.
#pragma once

#include <string>
#include <string_view>

#include "core/usernode.h"
#include "templates/macros.h"

class TEV_Msgs : public Macros {
 public:
  // An empty user whose birth and subscription dates are the creation time.
  TEV_Msgs();

  // The user of the next lines: a copy of `u`, or the empty user when none
  // is given (a message without a user never shows the previous user).
  void set_user(const UserNode* u);

  // The common macros first; then USER_NAME, USER_FIRST, USER_LAST,
  // USER_ALIAS, USER_BDATE, USER_SUBDATE, USER_CITY, USER_DLS, USER_ULS,
  // USER_DLKB, USER_ULKB, USER_CALLS, USER_POSTS, USER_SECURITY and
  // USER_CREDIT.
  void lookup(std::string_view name, std::string& value) override;

  UserNode user;

 private:
  UserNode empty_user() const;
};
