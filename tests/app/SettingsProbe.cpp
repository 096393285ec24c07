// Loads the settings as the program does and prints them, one per line, so that a test can
// run a copy of this program from any folder and see which Config.ini it read.
#include "app/Settings.h"

#include <iostream>

int main() {
    zelta::app::SharedSettings settings;
    settings.load();
    auto record = settings.current();
    std::cout << record->serverIP << '\n'
              << record->databasePath << '\n'
              << record->serverAddress << '\n'
              << record->databasePassword << '\n';
}
