// The export dialogs of the menu walk: each option form is accepted as it
// comes and each file goes into the walk's folder. Its own unit: the
// export filters and the platform's dialogs both name the modal results.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TWalkExportDialogs {
public:
  // Installed for the life of the object.
  explicit TWalkExportDialogs(const std::string& AFolder);
  ~TWalkExportDialogs();
  // The captions of the option forms shown so far.
  const std::vector<std::string>& Forms() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
