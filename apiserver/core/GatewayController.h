#pragma once
// Base of every controller of the gateway. It binds the controller base to
// the configuration database, the gateway's model factory and the change
// notifier, and makes the default data operations its main steps:
// - every pre step refuses a feature the device lacks (401);
// - GET and PUT with "default" true answer, or restore, the model's
//   defaults from the default layer instead of their usual work;
// - PUT, POST and DELETE with "apply" "now" put the change into effect at
//   once (doApplyNow) after a successful main step;
// - every successful change reaches the change notifier.
#include <string>

#include <json/json.h>

#include "core/ApplyRules.h"
#include "core/Controller.h"

namespace NRV {
namespace GWX {

class ChangeNotifier;

class Controller : public NRV::API::Controller {
public:
    // What a concrete controller's constructor names: its entry point and
    // its model (empty for none).
    class Builder {
    public:
        explicit Builder(const std::string& name) : m_name(name) {}
        Builder(const std::string& name, const std::string& modelName) : m_name(name), m_modelName(modelName) {}

        Builder& setTimestamp() {
            m_timestamped = true;
            return *this;
        }
        bool isTimestamped() const { return m_timestamped; }
        const std::string& getName() const { return m_name; }
        const std::string& getModelName() const { return m_modelName; }
        const Builder& build() const { return *this; }

    private:
        std::string m_name;
        std::string m_modelName;
        bool m_timestamped = false;
    };

    explicit Controller(const Builder& builder);
    Controller(const std::string& name, const std::string& modelName, bool timestamped);
    ~Controller() override;

    // The services that the saved change of this controller's collection
    // asks to restart (see ApplyRules).
    ApplyRules::ServiceList servicesToRestart(const Json::Value& current, const Json::Value& differences,
                                              const Json::Value& rules) {
        return getServicesToRestart(current, differences, rules);
    }
    bool runApplyNow() { return doApplyNow(); }

    // The save-and-apply command calls this once on a fresh controller; a
    // controller that caches state drops it here.
    virtual void onSaveApply();

    // The default main steps, public so that concrete controllers can run
    // them around their own work.
    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

protected:
    NRV::API::Database& getDatabase() override;
    NRV::API::Database& getReadDatabase() override;
    NRV::API::ModelFactory& getModelFactory() override;

    bool preGet(const std::string& path, const Json::Value& request) override;
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool postEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool postAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool preRemove(const std::string& path, const Json::Value& request) override;
    bool postRemove(const std::string& path, const Json::Value& request) override;
    void onEdited(const std::string& path, const Json::Value& data, const Json::Value& request,
                  const Json::Value& oldValue, const Json::Value& newValue) override;
    void onAdded(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    void onRemoved(const std::string& path, const Json::Value& request, const Json::Value& oldValue,
                   const Json::Value& newValue) override;

    virtual ChangeNotifier& getChangeNotifier();
    // The default walks the model collection's member of the differences
    // with the collection's rule tree; the current configuration is unused.
    virtual ApplyRules::ServiceList getServicesToRestart(const Json::Value& current, const Json::Value& differences,
                                                         const Json::Value& rules);
    // Restores the model's defaults and saves them.
    virtual const NRV::API::Response& resetToDefaults(const std::string& path, const Json::Value& data,
                                                      const Json::Value& request);
    // Answers the model's collection as the default layer holds it.
    virtual const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request);
    // Puts the saved settings into effect at once; the base does nothing.
    virtual bool doApplyNow();
    // False refuses the path or request as unsupported by the hardware.
    virtual bool isSupported(const std::string& path, const Json::Value& request);

private:
    // The support check that starts every pre step.
    bool checkSupported(const std::string& path, const Json::Value& request);
    bool applyNowIfAsked(const Json::Value& request);
};

}  // namespace GWX
}  // namespace NRV
