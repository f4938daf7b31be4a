#include "transfer/SftpTransport.h"

TSftpTransport::TSftpTransport(const TDestination& ADestination) : FDestination(ADestination) {}

void TSftpTransport::Put(const std::filesystem::path&, const std::string&, const TTransferControl&) {
    throw TTransferError("SFTP henüz desteklenmiyor.");
}
void TSftpTransport::Get(const std::string&, const std::filesystem::path&, const TTransferControl&) {
    throw TTransferError("SFTP henüz desteklenmiyor.");
}
std::vector<TRemoteObject> TSftpTransport::List(const std::string&) {
    throw TTransferError("SFTP henüz desteklenmiyor.");
}
void TSftpTransport::Remove(const std::string&) {
    throw TTransferError("SFTP henüz desteklenmiyor.");
}
void TSftpTransport::Test() {
    throw TTransferError("SFTP henüz desteklenmiyor.");
}
std::string TSftpTransport::Location(const std::string& AKey) const {
    return DestinationLocationText(FDestination) + "/" + AKey;
}
