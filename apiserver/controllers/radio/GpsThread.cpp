#include "controllers/radio/GpsThread.h"

namespace NRV {
namespace GWX {

GpsThread& GpsThread::instance() {
    static GpsThread thread;
    return thread;
}

}  // namespace GWX
}  // namespace NRV
