#include "platform/LocalTime.h"

#include <windows.h>

namespace platform {

LocalTimeParts LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTimeParts{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

} // namespace platform
