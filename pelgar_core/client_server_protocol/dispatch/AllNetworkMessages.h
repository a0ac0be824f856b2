#pragma once

// Every message class, for the code that is generated from the type table. A class whose
// entry there says HasClass must be listed here; the build fails otherwise.

#include "DataSyncRequiredEvent.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "InitConnectionRequest.h"
#include "InitConnectionResponse.h"
#include "LoginRequest.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "ServerErrorEvent.h"
#include "SetUserSessionSettingsRequest.h"
#include "SetUserSessionSettingsResponse.h"
#include "UdpCryptKeyChangedEvent.h"
