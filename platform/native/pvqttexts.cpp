// The forms in which Qt's widgets show a text literally (pvnative.h).
#include "platform/native/pvnative.h"

#include <QTextDocument>

QString pvxQtLiteralHtml(const std::string& S) {
  const QString text = pvxQString(S);
  QString out;
  out.reserve(text.size() + text.size() / 8 + 16);
  bool blank = true;  // at the start of a line a blank is kept too
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\n': out += QLatin1String("<br>"); break;
      case '\r': break;
      case ' ':
      case '\t': out += blank ? QLatin1String("&nbsp;") : QLatin1String(" "); break;
      default: out += c; break;
    }
    blank = c == u' ' || c == u'\t' || c == u'\n';
  }
  return out;
}

QString pvxQtTip(const std::string& S) {
  const QString text = pvxQString(S);
  // A tip is read as markup when it looks like it; then it is given as
  // markup of itself, its blanks and line breaks as they are.
  if (!Qt::mightBeRichText(text)) return text;
  return QLatin1String("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QLatin1String("</p>");
}

QString pvxQtCaption(const std::string& S) {
  QString out = pvxQString(S);
  out.replace(u'&', QLatin1String("&&"));
  out.replace(u'\t', u' ');
  return out;
}

std::string pvxFromQtCaption(const QString& S) {
  QString out = S;
  out.replace(QLatin1String("&&"), QLatin1String("&"));
  return out.toStdString();
}

QString pvxQtTitle(const std::string& S) {
  QString out = pvxQString(S);
  out.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  return out;
}

std::string pvxFromQtTitle(const QString& S) {
  QString out = S;
  out.replace(QLatin1String("[*][*]"), QLatin1String("[*]"));
  return out.toStdString();
}
