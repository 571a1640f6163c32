#include "forms/start_failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace mrx {
namespace {

template <class E>
std::exception_ptr thrown(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(StartFailure, SaysTheStepTheReasonAndWhatToDo) {
  struct Case {
    std::exception_ptr error;
    std::string text;
  };
  const Case cases[] = {
      {thrown(std::bad_alloc()),
       "mrxtool stopped while creating the update window: there is not enough memory. "
       "Close other programs and start mrxtool again."},
      {thrown(std::filesystem::filesystem_error(
           "current_path", "/gone\x1b]0;x", std::make_error_code(std::errc::no_such_file_or_directory))),
       "mrxtool stopped while creating the update window: No such file or directory "
       "(/gone\\x1b]0;x). Check that this folder exists and that you may use it, then start "
       "mrxtool again."},
      {thrown(std::runtime_error("The update window could not be created.")),
       "mrxtool stopped while creating the update window: The update window could not be "
       "created. Start mrxtool again; if this happens again, report this message."},
      {thrown(std::runtime_error("")),
       "mrxtool stopped while creating the update window: an error without a description. "
       "Start mrxtool again; if this happens again, report this message."},
      {thrown(42),
       "mrxtool stopped while creating the update window: an error of unknown kind. "
       "Start mrxtool again; if this happens again, report this message."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(start_failure_text("mrxtool", "creating the update window", c.error), c.text);
}

}  // namespace
}  // namespace mrx
