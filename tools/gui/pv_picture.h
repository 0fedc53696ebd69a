// Shared by the picture programs: the offscreen start and writing a window
// into a PNG file.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "cube/pvxcube.h"
#include "platform/pvapplication.h"
#include "platform/pvbitmap.h"
#include "platform/pvforms.h"
#include "slice/pvxaxis.h"
#include "slice/pvxmeasures.h"
#include "slice/pvxslice.h"
#include "tools/samplegen.h"

// Starts the platform (offscreen unless a platform is named) and answers
// the folder the pictures go to: the first argument, or ".".
inline std::string pvxStartPicture(int& argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  pvxStartPlatform(argc, argv);
  return argc > 1 ? argv[1] : ".";
}

// Writes the picture into APath and says so; False when the file cannot
// be written.
inline bool pvxSavePicture(TBitmap& ABitmap, const std::string& APath) {
  if (!ABitmap.SaveToFile(APath)) {
    std::fprintf(stderr, "cannot write %s\n", APath.c_str());
    return false;
  }
  std::printf("wrote %s\n", APath.c_str());
  return true;
}

// Writes the picture into AFolder/AName and says so.
inline bool pvxSavePicture(TBitmap& ABitmap, const std::string& AFolder, const std::string& AName) {
  return pvxSavePicture(ABitmap, AFolder + "/" + AName);
}

// The window as it shows.
inline bool pvxSavePicture(TForm& AForm, const std::string& APath) {
  TBitmap b;
  AForm.PaintTo(&b);
  return pvxSavePicture(b, APath);
}

// Opens the orders sample of 2000 records captioned "Orders" into ACube;
// False, said on the error output, when it cannot.
inline bool pvxOpenOrdersPicture(TpvxCube& ACube) {
  if (!pvsample::OpenOrders(ACube, 2000)) {
    std::fprintf(stderr, "cannot open the orders sample\n");
    return false;
  }
  ACube.SetCaption("Orders");
  return true;
}

// Region on the rows, Category on the columns and the sum of Amount
// ("Amount") with the measures on the columns: ASlice over ACube.
inline void pvxLayOutOrdersPicture(TpvxSlice& ASlice, TpvxCube& ACube) {
  ASlice.SetCube(&ACube);
  TpvxSliceFields* f = ASlice.SliceFields();
  ASlice.BeginUpdate();
  ASlice.YAxisContainer()->AddDimension(f->GetItemByName("Region"));
  ASlice.XAxisContainer()->AddDimension(f->GetItemByName("Category"));
  auto* m = ASlice.MeasuresContainer();
  m->AddMeasure(f->GetItemByName("Amount"), "amount", "Amount", af_Sum);
  m->SetContainer(ASlice.XAxisContainer());
  ASlice.EndUpdate();
}
