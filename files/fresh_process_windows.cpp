// Windows starts no fresh process: a process there has no address-space
// limit of its own that an earlier level's memory could bring nearer, and a
// level short of memory is tried again in this one.
#include <system_error>

#include "files/fresh_process.h"
#include "report/outcome_codes.h"

namespace tqm {

struct FreshProcess::Process {};

void setFreshProcessProgram(std::string /*program*/) {}
void endWithStarter() {}

std::unique_ptr<FreshProcess> FreshProcess::start() { return nullptr; }
FreshProcess::FreshProcess(std::unique_ptr<Process> process) : process_(std::move(process)) {}
FreshProcess::~FreshProcess() = default;
Status FreshProcess::send(std::span<const std::uint8_t> /*bytes*/) {
  return CannotSave(std::make_error_code(std::errc::not_supported));
}
void FreshProcess::sendingDone() {}
Status FreshProcess::receive(std::uint8_t* /*out*/, std::size_t /*size*/) {
  return CannotOpen(std::make_error_code(std::errc::not_supported));
}
bool FreshProcess::endedWell() { return false; }

}  // namespace tqm
