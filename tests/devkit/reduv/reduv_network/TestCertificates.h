#pragma once

#include "SslCertificateAndKey.h"

namespace test_certificates {

// A fresh EC pair: quick to make, unlike the RSA 4096 pairs of the generator.
SslCertificateAndKey newEcPair();

} // namespace test_certificates
