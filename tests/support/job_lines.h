// The log lines that both front ends show for a job's start, as the tests expect them.
#pragma once

#include <string>
#include <vector>

// The lines of an open bootloader that identified itself.
inline std::vector<std::string> Connected(const std::string& chip, const std::string& version,
                                          const std::string& bootId, const std::string& signature) {
    return {"Связь с загрузчиком установлена",
            "",
            "Микроконтроллер - " + chip,
            "Версия загрузчика - 1." + version,
            "Boot ID - " + bootId,
            "Сигнатура - " + signature,
            ""};
}
