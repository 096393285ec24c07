#include "app/StartupFailure.h"

#include <QMessageBox>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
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

void showStartupFailure(const char* step, const std::exception& failure) {
    auto text = QStringLiteral("ZeltaMobileServer could not start: %1 failed (%2).\n\n%3")
                    .arg(QString::fromUtf8(step), QString::fromStdString(typeName(failure)),
                         QString::fromUtf8(failure.what()));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                    QMessageBox::Ok);
    box.exec();
}

} // namespace zelta::app
