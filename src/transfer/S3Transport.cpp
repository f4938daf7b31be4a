#include "transfer/S3Transport.h"

TS3Transport::TS3Transport(const TDestination& ADestination) : FDestination(ADestination) {}

void TS3Transport::Put(const std::filesystem::path&, const std::string&, const TTransferControl&) {
    throw TTransferError("S3 henüz desteklenmiyor.");
}
void TS3Transport::Get(const std::string&, const std::filesystem::path&, const TTransferControl&) {
    throw TTransferError("S3 henüz desteklenmiyor.");
}
std::vector<TRemoteObject> TS3Transport::List(const std::string&) {
    throw TTransferError("S3 henüz desteklenmiyor.");
}
void TS3Transport::Remove(const std::string&) {
    throw TTransferError("S3 henüz desteklenmiyor.");
}
void TS3Transport::Test() {
    throw TTransferError("S3 henüz desteklenmiyor.");
}
std::string TS3Transport::Location(const std::string& AKey) const {
    return DestinationLocationText(FDestination) + "/" + AKey;
}
