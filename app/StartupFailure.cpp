#include "app/StartupFailure.h"

#include "app/Desktop.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace zelta::app {

namespace {

std::string typeName(const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : typeid(e).name();
}

} // namespace

std::string startupFailureText(const char* step, const std::exception& failure) {
    return std::string("ZeltaMobileServer could not start: ") + step + " failed (" +
           typeName(failure) + ").\n\n" + failure.what();
}

void showStartupFailure(Desktop& desktop, const char* step, const std::exception& failure) {
    desktop.showBox(startupFailureTitle, BoxIcon::Error, startupFailureText(step, failure));
}

} // namespace zelta::app
