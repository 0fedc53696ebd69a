// Tools shared by the script units: the process-wide language registry,
// the type rules, conversions between variants and argument lists, literal
// texts, the parser of method declarations in script syntax, positions, and
// the XML description of a script's contents.
#pragma once

#include <string>
#include <vector>

#include "rtl/stringlist.h"
#include "rtl/variant.h"
#include "scripting/engine/qs_iparser.h"
#include "scripting/engine/qs_script.h"
#include "scripting/engine/qs_xml.h"

// Adds Name=Grammar, or replaces the grammar of a registered name in place.
// Names match without letter case; a name beginning with "@" is left out
// of the list shown to users.
void qsRegisterLanguage(const std::string& Name, const std::string& Grammar);
// Raises Exception("Language '<Name>' not found") for an unknown name.
std::string qsGetLanguage(const std::string& Name);
// Clears List and adds every registered name not beginning with "@".
void qsGetLanguageList(TStrings* List);
// Drops every registered language (the unit's finalization).
void qsClearLanguages();

// The type of the item that Script finds under TypeName; qvtClass when none.
TqsVarType StrToVarType(const std::string& TypeName, const TqsScript* Script);
// Both are registered classes of Script and Class2's class is Class1's or
// derives from it.
bool ClassesCompatible(const std::string& Class1, const std::string& Class2, const TqsScript* Script);
// Typ1 receives (left operand, assignment target), Typ2 is given.
bool TypesCompatible(const TqsTypeRec& Typ1, const TqsTypeRec& Typ2, const TqsScript* Script);
// TypesCompatible, but an integer target never accepts a float value.
bool AssignCompatible(const TqsCustomVariable* Var1, const TqsCustomVariable* Var2, const TqsScript* Script);

Variant VarRecToVariant(const TqsVarRec& V);
// The argument-list entry of one value.
TqsVarRec VarRecOf(const Variant& E);
// One entry per element of the one-dimensional array V.
void VariantToVarRec(const Variant& V, std::vector<TqsVarRec>& Ar);
void ClearVarRec(std::vector<TqsVarRec>& Ar);

// Literal texts of the intermediate program and of declaration defaults:
// '' quoted text, integers (32 or 64 bits), floats with "." as separator.
Variant ParserStringToVariant(const std::string& S);

// Declarations such as "function Copy(s: String; from, count: Integer): String"
// into a new item (owned by the caller) with its parameters.
TqsCustomVariable* ParseMethodSyntax(const std::string& Syntax, const TqsScript* Script);

// "row:column" into a point (X column, Y row); "" gives (0, 0).
TqsPoint qsPosToPoint(const std::string& Pos);

// Fills Item with the contents description of Prog.
void GenerateXMLContents(TqsScript* Prog, TqsXMLItem* Item, bool FunctionsOnly = false);
// One member entry for every member of every class of Prog from which Cl
// derives (itself included), in the order of the script's items.
void GenerateMembers(TqsScript* Prog, TqsClassInfo* Cl, TqsXMLItem* Item);
