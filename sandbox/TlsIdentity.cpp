/*
 * Builds a throwaway TLS identity with OpenSSL: a fresh P-256 CA that is self-signed, and a server
 * certificate it signs for the given names. Check turns each failing OpenSSL step into
 * std::runtime_error naming that step. NewCertificate fills in the fields both certificates share,
 * AddExtension adds the extensions each needs, and X509_sign runs last so the signature covers
 * them. Only the CA's PEM leaves the function; its key is freed on return, so nothing else can be
 * signed by it.
 */
#include "TlsIdentity.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace corvane::sandbox {

namespace {

using TCertificate = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

void Check(bool Ok, const char* Step) {
  if (!Ok) throw std::runtime_error(std::string("cannot make the test certificate: ") + Step);
}

TKey NewKey() {
  TKey Key(EVP_EC_gen("P-256"));
  Check(Key != nullptr, "key generation failed");
  return Key;
}

bool IsAddress(const std::string& Name) {
  // The buffer is sized for IPv6, so it also fits the IPv4 parse.
  unsigned char Buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, Name.c_str(), Buffer) == 1 ||
         ::inet_pton(AF_INET6, Name.c_str(), Buffer) == 1;
}

void AddExtension(X509* Certificate, X509* Issuer, int Nid, const std::string& Value) {
  X509V3_CTX Context;
  X509V3_set_ctx_nodb(&Context);
  // Passing Issuer as context lets "hash" and "keyid:always" take the issuer's subject key
  // identifier.
  X509V3_set_ctx(&Context, Issuer, Certificate, nullptr, nullptr, 0);
  X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value.c_str());
  Check(Extension != nullptr, "bad extension");
  const int Added = X509_add_ext(Certificate, Extension, -1);
  // X509_add_ext keeps its own copy, so the local extension is freed whether adding succeeded or
  // not.
  X509_EXTENSION_free(Extension);
  Check(Added == 1, "cannot add an extension");
}

// A certificate for Key named CommonName, valid from an hour ago for a year;
// self-signed when Issuer is null.
TCertificate NewCertificate(EVP_PKEY* Key, const std::string& CommonName, X509* Issuer) {
  TCertificate Certificate(X509_new());
  Check(Certificate != nullptr, "out of memory");
  X509* C = Certificate.get();
  // Version value 2 means X.509 v3, which extensions require.
  Check(X509_set_version(C, 2) == 1, "version");
  // Random serials, so that a client never sees two certificates of one CA
  // with the same number across runs.
  unsigned char Serial[16];
  Check(RAND_bytes(Serial, sizeof Serial) == 1, "random serial");
  // Clearing the top bit keeps the serial a positive integer that encodes in at most 16 bytes.
  Serial[0] &= 0x7F;
  BIGNUM* Number = BN_bin2bn(Serial, sizeof Serial, nullptr);
  Check(Number != nullptr, "serial");
  const bool SerialSet = BN_to_ASN1_INTEGER(Number, X509_get_serialNumber(C)) != nullptr;
  BN_free(Number);
  Check(SerialSet, "serial");
  // Starting an hour in the past lets a client whose clock runs somewhat behind still accept the
  // certificate.
  Check(X509_gmtime_adj(X509_getm_notBefore(C), -3600) != nullptr, "validity");
  Check(X509_gmtime_adj(X509_getm_notAfter(C), 365L * 24 * 3600) != nullptr, "validity");
  X509_NAME* Name = X509_get_subject_name(C);
  Check(X509_NAME_add_entry_by_txt(Name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Corvane sandbox"), -1,
                                   -1, 0) == 1,
        "subject");
  Check(X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1,
                                   -1, 0) == 1,
        "subject");
  // With no issuer the subject is reused, making the certificate self-signed.
  Check(X509_set_issuer_name(C, X509_get_subject_name(Issuer ? Issuer : C)) == 1, "issuer");
  Check(X509_set_pubkey(C, Key) == 1, "public key");
  return Certificate;
}

std::string Pem(X509* Certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> Out(BIO_new(BIO_s_mem()), &BIO_free);
  Check(Out != nullptr && PEM_write_bio_X509(Out.get(), Certificate) == 1, "PEM");
  char* Data = nullptr;
  const long Size = BIO_get_mem_data(Out.get(), &Data);
  // Memory BIO data is not NUL-terminated, so the returned length is used.
  return std::string(Data, static_cast<std::size_t>(Size));
}

}  // namespace

TTlsIdentity MakeTlsIdentity(const std::vector<std::string>& Names) {
  Check(!Names.empty(), "no name to make it for");
  const TKey CaKey = NewKey();
  const TCertificate Ca = NewCertificate(CaKey.get(), "Corvane sandbox test CA", nullptr);
  // pathlen:0 lets the CA sign end-entity certificates only.
  AddExtension(Ca.get(), Ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  AddExtension(Ca.get(), Ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's subject key identifier must exist before the server certificate's keyid:always can
  // copy it.
  AddExtension(Ca.get(), Ca.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(Ca.get(), CaKey.get(), EVP_sha256()) > 0, "signing the CA");

  TTlsIdentity Identity;
  Identity.Key = NewKey();
  // The first name becomes the subject CN; all names go into the alternative names below.
  Identity.Certificate = NewCertificate(Identity.Key.get(), Names.front(), Ca.get());
  X509* C = Identity.Certificate.get();
  std::string AltNames;
  for (const auto& Name : Names) {
    AltNames +=
        (AltNames.empty() ? "" : ",") + std::string(IsAddress(Name) ? "IP:" : "DNS:") + Name;
  }
  AddExtension(C, Ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(C, Ca.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(C, Ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(C, Ca.get(), NID_subject_key_identifier, "hash");
  AddExtension(C, Ca.get(), NID_authority_key_identifier, "keyid:always");
  AddExtension(C, Ca.get(), NID_subject_alt_name, AltNames);
  // Signing with the CA key comes after every extension is added, so the signature covers them.
  Check(X509_sign(C, CaKey.get(), EVP_sha256()) > 0, "signing the server certificate");
  Identity.CaPem = Pem(Ca.get());
  return Identity;
}

}  // namespace corvane::sandbox
