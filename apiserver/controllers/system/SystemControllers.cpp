#include "controllers/system/SystemControllers.h"

namespace NRV {
namespace GWX {

CACertificateController::CACertificateController() : Controller(Builder("cacertificates").build()) {}

CertificateController::CertificateController() : Controller(Builder("certificate").build()) {}

SecureProtocolsController::SecureProtocolsController()
    : Controller(Builder("secureProtocols", "secureProtocol").build()) {}

}  // namespace GWX
}  // namespace NRV
