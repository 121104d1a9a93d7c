// Favorites: named, complete sets of printing preferences kept in the user's settings file, shown
// in the basic page's favorites list; and the check that marks the settings untitled once a
// tracked setting no longer matches what the last capture saw.
#pragma once

#include "shared/WatermarkRecord.h"
#include "ui/SheetContext.h"
#include "win/base.h"

struct BasicPageState;

struct TrackedOption {
  INT Id;
  char Name[32];
};
inline constexpr int kTrackedOptionCount = 22;
// Ids 0 to 21, in the order of comparison; option 12 is the whole watermark record.
extern const TrackedOption TrackedOptions[kTrackedOptionCount];
inline constexpr int kWatermarkOption = 12;

class FavoriteSnapshot {
 public:
  explicit FavoriteSnapshot(SheetContext* context);
  void Init(const TrackedOption* options, int count, SheetContext* context);
  void Capture(SheetContext* context);
  bool HasChanged() const;

 private:
  SheetContext* context_ = nullptr;
  const TrackedOption* options_ = nullptr;
  int count_ = 0;
  SHORT values_[kTrackedOptionCount] = {};
  BYTE* locations_[kTrackedOptionCount] = {};
  WatermarkRecord watermarkCopy_{};
  const WatermarkRecord* watermark_ = nullptr;
};

class FavoriteTracker {
 public:
  virtual ~FavoriteTracker() { delete Snapshot; }
  INT PageNumber = 0;
  HWND PageWindow = nullptr;
  FavoriteSnapshot* Snapshot = nullptr;
};

// 0 after a fresh capture (page number 0); with the tracker's page number equal to page, 4 for a
// change and 8 for none; otherwise 1 for a change and 2 for none.
int GetFavoriteChangeState(FavoriteTracker* tracker, int page, SheetContext* context);
// The snapshot made when absent, else captured again.
void CaptureFavoriteSnapshot(FavoriteTracker* tracker, SheetContext* context);

// The untitled name (string 5005, or "Untitled" without a context) into out (260 characters).
void LoadUntitledName(LPWSTR out, const SheetContext* context);

// Takes a favorite read from the settings file (which anyone may have edited) into context: only a
// record of this driver's layout, with its fields repaired as an incoming DEVMODE's are. False
// (context untouched) for anything else.
bool AcceptStoredFavorite(const DriverDevmode& stored, SheetContext* context);

// Store preparation at the opening of the basic page: the untitled rule, the default favorite and
// the current one stored when missing.
void PrepareFavoritesAtOpening(BasicPageState* state, SheetContext* context);
// The list's text, selection and Delete button from the context's FavoriteName.
void ShowCurrentFavorite(BasicPageState* state);

void ShowUntitledFavorite(BasicPageState* state);
void FillFavoritesList(BasicPageState* state);
void OnFavoriteNameEdit(BasicPageState* state);
void OnFavoriteSelected(BasicPageState* state);
void OnFavoriteKillFocus(BasicPageState* state);
void OnFavoriteSelCancel(BasicPageState* state);
void SaveFavorite(BasicPageState* state);
void DeleteFavorite(BasicPageState* state);
void RestoreBasicDefaults(BasicPageState* state);
