#include "forms/start_failure.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "files/text_bytes.h"

namespace mrx {

namespace {

std::string without_full_stop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string start_failure_text(std::string_view program, std::string_view step,
                               std::exception_ptr error) {
  const std::string name(program);
  const std::string head = name + " stopped while " + std::string(step) + ": ";
  const std::string again =
      ". Start " + name + " again; if this happens again, report this message.";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return head + "there is not enough memory. Close other programs and start " + name + " again.";
  } catch (const std::filesystem::filesystem_error& e) {
    const std::string where =
        e.path1().empty() ? std::string() : " (" + escaped_name(e.path1().string()) + ")";
    return head + e.code().message() + where +
           ". Check that this folder exists and that you may use it, then start " + name + " again.";
  } catch (const std::exception& e) {
    const std::string what = without_full_stop(escaped_name(e.what()));
    return head + (what.empty() ? std::string("an error without a description") : what) + again;
  } catch (...) {
  }
  return head + "an error of unknown kind" + again;
}

}  // namespace mrx
