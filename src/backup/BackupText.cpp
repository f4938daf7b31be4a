/*
 * Builds the Turkish sentences that a backup run logs or raises. Each function depends on its
 * arguments alone and keeps no state, so the calls need no order. Values go in as they come,
 * untrimmed; only the task name gets double quotes, and a host with a colon its brackets.
 */
#include "backup/BackupText.h"

namespace backup_text {
std::string BackupStarted(const std::string& ATaskName) {
    return "\"" + ATaskName + "\" görevi yedekleme işlemi başlatıldı.";
}
// APosition is printed as given, so callers count from 1: 2 of 3 shows as "(2/3)".
std::string BackingUpDatabase(size_t APosition, size_t ACount, const std::string& ADb) {
    return "Veritabanı yedekleniyor (" + std::to_string(APosition) + "/" + std::to_string(ACount) +
           "): " + ADb;
}
std::string CheckingTarget(const std::string& ATarget) {
    return "Hedef Klasör Kontrol Ediliyor: " + ATarget;
}
std::string CreatingTarget(const std::string& ATarget) {
    return "Klasör bulunamadı, oluşturuluyor: " + ATarget;
}
// AHost comes without brackets: "::1" with port 5432 and 10 seconds reads "([::1]:5432, 10 saniye
// beklendi)", while "db1" reads "(db1:5432, 10 saniye beklendi)".
std::string ServerUnreachable(const std::string& AHost, int APort, int ASeconds, const std::string& AReason) {
    // An IPv6 address takes brackets before its port.
    const std::string where = AHost.find(':') != std::string::npos ? "[" + AHost + "]" : AHost;
    return "Veritabanı sunucusuna bağlanılamadı (" + where + ":" + std::to_string(APort) + ", " +
           std::to_string(ASeconds) + " saniye beklendi): " + AReason;
}

std::string TargetUnavailable(const std::string& ATarget) {
    return "Yedekleme klasörü oluşturulamadı veya erişilemiyor: " + ATarget;
}
std::string SavingFile(const std::string& APath) {
    return "Dosya Kaydediliyor: " + APath;
}
std::string BackupSucceeded() {
    return "Yedekleme başarıyla tamamlandı.";
}
std::string BackupFailed(const std::string& AError) {
    return "Yedekleme sırasında hata oluştu: " + AError;
}
std::string AlreadyRunning() {
    return "Zaten bir yedekleme işlemi devam ediyor!";
}
std::string EmptyTarget() {
    return "Yedekleme klasörü boş olamaz.";
}
} // namespace backup_text
