#pragma once
// The system, accounts and services settings models, for the factory.
#include "controllers/system/Branding.h"
#include "controllers/system/MaintenanceSettings.h"
#include "controllers/system/PasswordComplexityRules.h"
#include "controllers/system/Radius.h"
#include "controllers/system/SecureProtocols.h"
#include "controllers/system/Smtp.h"
#include "controllers/system/Sntp.h"
