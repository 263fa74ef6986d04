/*
 * Answers the USER_* names from a stored copy of one user, after the common macros have had their
 * turn. The constructor and set_user share empty_user, which fills both dates from the creation
 * time.
 */
#include "templates/msg_templates.h"

#include <cstdint>

TEV_Msgs::TEV_Msgs() { user = empty_user(); }

UserNode TEV_Msgs::empty_user() const {
  UserNode u;
  u.birth_date = created;
  u.subscription_date = created;
  return u;
}

void TEV_Msgs::set_user(const UserNode* u) { user = u ? *u : empty_user(); }

void TEV_Msgs::lookup(std::string_view name, std::string& value) {
  Macros::lookup(name, value);
  // A name the base class has answered stops here, so a common macro wins over one of the same
  // name below.
  if (!is_undefined(value)) return;
  const std::string& n = user.name;
  if (name == "USER_NAME") value = n;
  else if (name == "USER_FIRST") {
    std::size_t blank = n.find(' ');
    value = blank == std::string::npos ? n : n.substr(0, blank);
  } else if (name == "USER_LAST") {
    // The last blank counts here and the first one above: "John Q Smith" gives John and Smith,
    // while "Ann " gives an empty last name.
    std::size_t blank = n.rfind(' ');
    value = blank == std::string::npos ? n : n.substr(blank + 1);
  } else if (name == "USER_ALIAS") value = user.alias;
  else if (name == "USER_BDATE") value = user.birth_date.format_date(6);
  else if (name == "USER_SUBDATE") value = user.subscription_date.format_date(6);
  else if (name == "USER_CITY") value = user.city;
  else if (name == "USER_DLS") value = StrUtil::format_thousands(user.downloads);
  else if (name == "USER_ULS") value = StrUtil::format_thousands(user.uploads);
  else if (name == "USER_DLKB") value = StrUtil::format_thousands(user.download_kb);
  else if (name == "USER_ULKB") value = StrUtil::format_thousands(user.upload_kb);
  else if (name == "USER_CALLS") value = StrUtil::format_thousands(user.calls);
  else if (name == "USER_POSTS") value = StrUtil::format_thousands(user.posts);
  else if (name == "USER_SECURITY") value = StrUtil::format_thousands(user.security);
  else if (name == "USER_CREDIT") value = StrUtil::format_thousands(static_cast<std::uint16_t>(user.credit));
  else value = std::string(kUndefinedMacro);
}
