// Inside the platform layer only (and the white-box tests, benchmarks and
// picture programs): what the platform's handles stand for in Qt. The public
// headers of platform/ name no Qt type; a window, a tree node or a chart is
// handed out as an opaque handle, and a picture, a region or a font keeps
// its Qt value behind a type of ours that only this header completes.
#pragma once

#include <QChart>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QTreeWidgetItem>
#include <QWidget>

#include <string>

#include "platform/pvcontrols.h"

class TNativeChart;
class TTreeNode;

// Shows cursor code ACursor (crDefault, crHandPoint, ...) over a widget.
void pvxSetWidgetCursor(QWidget* AWidget, int32_t ACursor);

// "desc|*.a;*.b|..." as Qt's filter list "desc (*.a *.b);;...".
std::string pvxQtFileFilter(const std::string& AFilter);

// The handles are the Qt objects' own addresses: they are never defined,
// only converted back here.
template <class T = QWidget>
T* pvxQt(TNativeWidget* AHandle) {
  return static_cast<T*>(reinterpret_cast<QWidget*>(AHandle));
}
// Texts and rectangles as Qt takes them.
inline QString pvxQString(const std::string& S) { return QString::fromStdString(S); }

// Texts of data, files, scripts and the user are shown as they are, in
// whatever widget shows them: Qt reads some as markup (rich text, where a
// text looks like it, in tool tips and labels, and always in the chart's
// titles, axes and legend), takes '&' as the mark of a shortcut key in
// captions, and "[*]" as the place of a window title's modified mark.
// These give a text the form each needs to show literally; nothing a text
// names is ever loaded.
//
// For markup: the text with its markup characters as entities, line breaks
// as breaks and runs of blanks kept.
QString pvxQtLiteralHtml(const std::string& S);
// A tool tip (empty for none): as it is unless the platform would take it
// for markup.
QString pvxQtTip(const std::string& S);
// A caption of a button, check box, group box, tab or menu entry (a tab
// shows as a blank in a menu entry, where it would part the shortcut).
QString pvxQtCaption(const std::string& S);
std::string pvxFromQtCaption(const QString& S);
// A window title.
QString pvxQtTitle(const std::string& S);
std::string pvxFromQtTitle(const QString& S);
inline QRect pvxQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

inline TNativeWidget* pvxHandle(QWidget* AWidget) { return reinterpret_cast<TNativeWidget*>(AWidget); }

template <class T = QObject>
T* pvxQt(TNativeObject* AHandle) {
  return static_cast<T*>(reinterpret_cast<QObject*>(AHandle));
}
inline TNativeObject* pvxObjectHandle(QObject* AObject) { return reinterpret_cast<TNativeObject*>(AObject); }

inline QTreeWidgetItem* pvxQt(TTreeNode* ANode) { return reinterpret_cast<QTreeWidgetItem*>(ANode); }
inline TTreeNode* pvxHandle(QTreeWidgetItem* AItem) { return reinterpret_cast<TTreeNode*>(AItem); }

inline QChart* pvxQt(TNativeChart* AChart) { return reinterpret_cast<QChart*>(AChart); }
inline TNativeChart* pvxHandle(QChart* AChart) { return reinterpret_cast<TNativeChart*>(AChart); }

// The values behind a bitmap, a region and a font: Qt's own, under a name
// the public headers can declare without Qt.
class TNativeImage : public QImage {
public:
  using QImage::QImage;
  TNativeImage(const QImage& AImage) : QImage(AImage) {}
  TNativeImage& operator=(const QImage& AImage) {
    QImage::operator=(AImage);
    return *this;
  }
};

class TNativeRegion : public QRegion {
public:
  using QRegion::QRegion;
  TNativeRegion(const QRegion& ARegion) : QRegion(ARegion) {}
  TNativeRegion& operator=(const QRegion& ARegion) {
    QRegion::operator=(ARegion);
    return *this;
  }
};

class TNativeFont : public QFont {
public:
  using QFont::QFont;
  TNativeFont(const QFont& AFont) : QFont(AFont) {}
};
