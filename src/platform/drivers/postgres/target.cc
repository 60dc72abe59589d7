/*
 * Turns a connection string, through libpq's own parser, into a password and a printable
 * description that leaves it out; a separate helper masks a given password in a message.
 */
#include <string_view>

#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {
namespace {

std::string Field(PQconninfoOption* opts, const char* key) {
  for (PQconninfoOption* o = opts; o != nullptr && o->keyword != nullptr; ++o) {
    // An option the string doesn't set has a null value, so absent and empty both come back as "".
    if (std::string_view(o->keyword) == key && o->val != nullptr) return o->val;
  }
  return "";
}

}  // namespace

std::string WithoutPassword(std::string msg, const std::string& password) {
  // An empty needle is found at every position, so the loop below would never end.
  if (password.empty()) return msg;
  for (size_t p; (p = msg.find(password)) != std::string::npos;) {
    msg.replace(p, password.size(), "***");
  }
  return msg;
}

Status ParseTarget(const std::string& uri, Target* target) {
  char* parse_error = nullptr;
  PQconninfoOption* opts = PQconninfoParse(uri.c_str(), &parse_error);
  if (opts == nullptr) {
    PQfreemem(parse_error);
    // The parser's message may quote the URI; say only what is wrong.
    return Status::Database("not a valid PostgreSQL connection URI or keyword string", "08000");
  }
  std::string host = Field(opts, "host");
  if (host.empty()) host = Field(opts, "hostaddr");
  if (host.empty()) host = "localhost";
  std::string port = Field(opts, "port");
  std::string dbname = Field(opts, "dbname");
  if (dbname.empty()) dbname = Field(opts, "user");
  target->password = Field(opts, "password");
  PQconninfoFree(opts);
  target->description =
      "PostgreSQL database " + dbname + " on " + host + (port.empty() ? "" : ":" + port);
  return Status::Ok();
}

}  // namespace quirv::pg
