#pragma once
// Sets (or, with no value, removes) an environment variable for one test or
// one case, and puts the old value back when it goes.

#include <cstdlib>
#include <string>

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    value ? (void)::setenv(name, value, 1) : (void)::unsetenv(name);
  }
  EnvVar(const char* name, const std::string& value) : EnvVar(name, value.c_str()) {}
  ~EnvVar() { hadOld_ ? (void)::setenv(name_, old_.c_str(), 1) : (void)::unsetenv(name_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};
