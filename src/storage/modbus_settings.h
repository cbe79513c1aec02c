#pragma once
// The defaults of the field-bus channels from section MODBUSTCP of the
// settings file: ipaddress, ipport and timeout (ms). A key that is missing
// or does not convert gives no default.
#include "acquisition/modbus_channel.h"
#include "storage/settings_file.h"

TModbusLineDefaults ReadModbusLineDefaults(const TSettingsFile& file);
