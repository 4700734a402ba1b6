#pragma once
// PLACEHOLDER of the GPS position thread: the process-wide instance exists so
// that its users can start it, but it reads no position yet.
namespace NRV {
namespace GWX {

class GpsThread {
public:
    static GpsThread& instance();

private:
    GpsThread() = default;
};

}  // namespace GWX
}  // namespace NRV
