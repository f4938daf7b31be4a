#pragma once
// What the splash window shows and does while the program starts, without any
// window: the seven steps (status text, progress, pause), the width of the
// filled part of the progress track, and the work of each step.

#include <array>
#include <cstdint>
#include <string>

class TLogger;

struct TStartupStep {
    const char* Status;
    int32_t Progress; // 0..100
    int32_t PauseMs;  // how long the step stays on screen
};

inline constexpr std::array<TStartupStep, 7> kStartupSteps{{
    {"Dizinler kontrol ediliyor...", 10, 200},
    {"Loglama sistemi hazırlanıyor...", 25, 200},
    {"Konfigürasyon yükleniyor...", 40, 200},
    {"Veritabanı tespit modülü hazırlanıyor...", 60, 200},
    {"Mail ayarları kontrol ediliyor...", 75, 200},
    {"Sistem tepsisi hazırlanıyor...", 90, 200},
    {"Başlatma tamamlandı", 100, 300},
}};

// The splash's first tick comes this long after the window is created.
inline constexpr int32_t kSplashFirstTickMs = 100;

// progress x track width / max, rounded to the nearest integer with an exact
// half going to the even neighbour.
int32_t ProgressBarWidth(int32_t AProgress, int32_t AMaxProgress, int32_t ATrackWidth);

// Runs the work of step AIndex (0-based) for the base folder ABasePath (ending
// with a delimiter): step 0 creates Config, Logs and Backups (a folder that
// cannot be made is passed over), step 1 logs the start, step 2 logs a first
// run when Config/auth.json is missing; the others only show their text.
void RunStartupStepWork(size_t AIndex, const std::string& ABasePath, TLogger& ALogger);

// "Uygulama başlatılamadı:" and the error's message on the next line.
std::string StartupFailureText(const std::string& AMessage);
