// Adds (or with "remove", takes away) a test certificate in the Root store of
// the local machine, inside the wine prefix the tests run in, so WinInet
// checks HTTPS peers against it as it would against a real authority.
// usage: trust_test_certificate <certificate.der> [remove]
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: trust_test_certificate <certificate.der> [remove]\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> der;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        der.insert(der.end(), buf, buf + n);
    std::fclose(f);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!store) {
        std::fprintf(stderr, "cannot open the Root store: %lu\n", GetLastError());
        return 1;
    }
    PCCERT_CONTEXT added = nullptr;
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, &added);
    if (ok && argc > 2 && std::strcmp(argv[2], "remove") == 0)
        ok = CertDeleteCertificateFromStore(added);  // frees the context
    else if (added)
        CertFreeCertificateContext(added);
    CertCloseStore(store, 0);
    if (!ok) {
        std::fprintf(stderr, "certificate store: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
