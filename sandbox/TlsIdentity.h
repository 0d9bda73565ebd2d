#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane::sandbox {

struct TX509Free {
  void operator()(X509* Certificate) const { X509_free(Certificate); }
};
struct TKeyFree {
  void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};

// What an https sandbox serves with: a server certificate signed by a test CA
// made for this run alone, so that nothing but a client told to trust that CA
// accepts it.
struct TTlsIdentity {
  std::unique_ptr<X509, TX509Free> Certificate;
  std::unique_ptr<EVP_PKEY, TKeyFree> Key;
  std::string CaPem;  // the CA's certificate, PEM
};

// A CA and a server certificate for Names (IP addresses and host names, each
// in the subject alternative names). Raises std::runtime_error when OpenSSL
// fails.
TTlsIdentity MakeTlsIdentity(const std::vector<std::string>& Names);

}  // namespace corvane::sandbox
