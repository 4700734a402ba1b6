#pragma once
// A MIB the plug-in serves: registers its objects, and reacts to the alert
// events drained from the trap-request queue.

namespace gwxsnmp {

class NrvMib {
public:
    virtual ~NrvMib() {}
    virtual bool init() = 0;
    virtual void onAlert(long event) = 0;
};

}  // namespace gwxsnmp
