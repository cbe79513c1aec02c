/*
 * Turns the MODBUSTCP keys into channel defaults, with 0 meaning no default.
 */
#include "storage/modbus_settings.h"

TModbusLineDefaults ReadModbusLineDefaults(const TSettingsFile& file)
{
    TModbusLineDefaults d;
    d.host = file.ReadString(settings::kModbusTcp, settings::kIpAddress, QString()).trimmed();
    const int port = file.ReadInteger(settings::kModbusTcp, settings::kIpPort, 0);
    // A port outside 1..65535, such as 70000 or -1, gives 0.
    d.port = port > 0 && port <= 65535 ? port : 0;
    const int timeout = file.ReadInteger(settings::kModbusTcp, settings::kTimeout, 0);
    d.timeoutMs = timeout > 0 ? timeout : 0;
    return d;
}
