// The C++Script language: its grammar document and registration.
//
// The document sets casesensitive, so the keywords and punctuation words of
// the rules (written in capitals, compared in lower case) match only their
// lower-case forms in a script.

#include "scripting/engine/qs_icpp.h"

#include "scripting/engine/qs_itools.h"

namespace {

// One line of XML; the pieces below are concatenated without separators.
const char* const kCPPGrammar =
    R"QS(<?xml version="1.0"?><language text="C++Script"><parser><commentline1 text="//"/><commentblock1 text="/*,*/"/><commentblock2 text="/*,*/"/><stringquotes text="&#34;"/><hexsequence text="0x"/><specstrchar text="1"/><casesensitive text="1"/>)QS"
    R"QS(<keywords><break/><case/><continue/><define/><default/><delete/><do/><else/><except/><finally/><for/><in/><is/><if/><new/><return/><switch/><try/><while/></keywords>)QS"
    R"QS(<errors><err1 text="Identifier expected"/><err2 text="Expression expected"/><err3 text="Statement expected"/><err4 text="':' expected"/><err5 text="';' expected"/><err6 text="'.' expected"/><err7 text="')' expected"/><err8 text="']' expected"/><err9 text="'=' expected"/><err10 text="'{' expected"/><err11 text="'}' expected"/><err12 text="'(' expected"/><err13 text="'DEFINE' expected"/><err14 text="'WHILE' expected"/><err17 text="'FINALLY' or 'EXCEPT' expected"/><err18 text="'[' expected"/><err19 text="'..' expected"/><err20 text="'&#62;' expected"/></errors>)QS"
    R"QS(</parser><types><int type="integer"/><long type="integer"/><void type="integer"/><bool type="boolean"/><float type="extended"/></types>)QS"
    R"QS(<empty/>)QS"
    R"QS(<program><optional><usesclause/></optional><optionalloop><declsection/></optionalloop><compoundstmt err="err10"/></program>)QS"
    R"QS(<usesclause node="uses"><char text="#"/><keyword text="INCLUDE"/><loop text=","><string add="file" err="err1"/></loop></usesclause>)QS"
    R"QS(<declsection><switch><constsection/><functiondecl/><sequence><varstmt/><char text=";" err="err5"/></sequence></switch></declsection>)QS"
    R"QS(<constsection><char text="#"/><keyword text="DEFINE" err="err13"/><constantdecl/></constsection>)QS"
    R"QS(<constantdecl node="const"><ident add="ident" err="err1"/><expression err="err2"/></constantdecl>)QS"
    R"QS(<varstmt node="var"><ident add="type"/><loop text=","><ident add="ident"/><optional><array/></optional><optional><initvalue/></optional></loop></varstmt>)QS"
    R"QS(<array node="array"><loop><char text="["/><optionalloop text=","><arraydim err="err2"/></optionalloop><char text="]" err="err8"/></loop></array>)QS"
    R"QS(<arraydim node="dim"><expression/></arraydim>)QS"
    R"QS(<initvalue node="init"><char text="="/><expression err="err2"/></initvalue>)QS"
    R"QS(<expression node="expr"><simpleexpression/><optionalloop><relop/><simpleexpression/></optionalloop></expression>)QS"
    R"QS(<simpleexpression><optional><char text="-" add="op" addtext="unminus"/></optional><term/><optionalloop><addop/><term/></optionalloop></simpleexpression>)QS"
    R"QS(<term><factor/><optionalloop><mulop/><factor/></optionalloop></term>)QS"
    R"QS(<factor><switch><designator/><number add="number"/><string add="string"/><sequence><char text="(" add="op"/><expression err="err2"/><char text=")" add="op" err="err7"/></sequence><sequence><char text="!" add="op" addtext="not"/><factor err="err2"/></sequence><sequence><char text="["/><setconstructor err="err2"/><char text="]" err="err8"/></sequence><newoperator/><sequence><char text="&#60;"/><tbstring/><char text="&#62;" err="err20"/></sequence></switch></factor>)QS"
    R"QS(<setconstructor node="set"><loop text=","><setnode/></loop></setconstructor>)QS"
    R"QS(<setnode><expression/><optional><char text="."/><char text="." add="range"/><expression/></optional></setnode>)QS"
    R"QS(<newoperator node="new"><keyword text="NEW"/><designator err="err2"/></newoperator>)QS"
    R"QS(<relop><switch><sequence><char text="&#62;"/><char text="=" add="op" addtext="&#62;=" skip="0"/></sequence><sequence><char text="&#60;"/><char text="=" add="op" addtext="&#60;=" skip="0"/></sequence><char text="&#62;" add="op" addtext="&#62;"/><char text="&#60;" add="op" addtext="&#60;"/><sequence><char text="="/><char text="=" add="op" addtext="=" skip="0"/></sequence><sequence><char text="!"/><char text="=" add="op" addtext="&#60;&#62;" skip="0"/></sequence><keyword text="IN" add="op" addtext="in"/><keyword text="IS" add="op" addtext="is"/></switch></relop>)QS"
    R"QS(<addop><switch><char text="+" add="op"/><char text="-" add="op"/><sequence><char text="|"/><char text="|" add="op" addtext="or"/></sequence><char text="^" add="op" addtext="xor"/></switch></addop>)QS"
    R"QS(<mulop><switch><char text="*" add="op"/><char text="/" add="op"/><keyword text="DIV" add="op" addtext="div"/><char text="%" add="op" addtext="mod"/><sequence><char text="&#38;"/><char text="&#38;" add="op" addtext="and"/></sequence><sequence><char text="&#60;"/><char text="&#60;" add="op" addtext="shl" skip="0"/></sequence><sequence><char text="&#62;"/><char text="&#62;" add="op" addtext="shr" skip="0"/></sequence></switch></mulop>)QS"
    R"QS(<designator node="dsgn"><optional><char text="&#38;" add="addr"/></optional><ident add="node"/><optionalloop><switch><sequence><char text="."/><keyword add="node"/></sequence><sequence><char text="[" add="node"/><exprlist err="err2"/><char text="]" err="err8"/><optionalloop><char text="["/><exprlist err="err2"/><char text="]" err="err8"/></optionalloop></sequence><sequence><char text="("/><optional><exprlist/></optional><char text=")" err="err7"/></sequence></switch></optionalloop></designator>)QS"
    R"QS(<exprlist><loop text=","><expression/></loop></exprlist>)QS"
    R"QS(<statement><optionalswitch><sequence><simplestatement/><char text=";" err="err5"/></sequence><structstmt/><emptystmt/></optionalswitch></statement>)QS"
    R"QS(<emptystmt node="empty"><char text=";"/></emptystmt>)QS"
    R"QS(<stmtlist><loop><statement/></loop></stmtlist>)QS"
    R"QS(<simplestatement><switch><deletestmt/><varstmt/><returnstmt/><keyword text="BREAK" node="break"/><keyword text="CONTINUE" node="continue"/><keyword text="EXIT" node="exit"/><assignstmt/><callstmt/></switch></simplestatement>)QS"
    R"QS(<deletestmt node="delete"><keyword text="DELETE"/><designator err="err2"/></deletestmt>)QS"
    R"QS(<assignstmt node="assignstmt"><designator/><switch><sequence><char text="+" add="modificator" opt="1"/><char text="=" skip="0"/></sequence><sequence><char text="-" add="modificator" opt="1"/><char text="=" skip="0"/></sequence><sequence><char text="*" add="modificator" opt="1"/><char text="=" skip="0"/></sequence><sequence><char text="/" add="modificator" opt="1"/><char text="=" skip="0"/></sequence><char text="="/></switch><expression err="err2"/></assignstmt>)QS"
    R"QS(<callstmt node="callstmt"><designator/><optionalswitch><sequence><char text="+"/><char text="+" add="modificator" skip="0"/></sequence><sequence><char text="-"/><char text="-" add="modificator" skip="0"/></sequence></optionalswitch></callstmt>)QS"
    R"QS(<returnstmt node="return"><keyword text="RETURN"/><optional><expression/></optional></returnstmt>)QS"
    R"QS(<structstmt><switch><compoundstmt/><conditionalstmt/><loopstmt/><trystmt/></switch></structstmt>)QS"
    R"QS(<compoundstmt node="compoundstmt"><char text="{"/><optional><stmtlist/></optional><char text="}" err="err11"/></compoundstmt>)QS"
    R"QS(<conditionalstmt><switch><ifstmt/><casestmt/></switch></conditionalstmt>)QS"
    R"QS(<ifstmt node="ifstmt"><keyword text="IF"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><statement node="thenstmt"/><optional><keyword text="ELSE"/><statement node="elsestmt"/></optional></ifstmt>)QS"
    R"QS(<casestmt node="casestmt"><keyword text="SWITCH"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><char text="{" err="err10"/><loop><caseselector/></loop><optional><keyword text="DEFAULT"/><char text=":" err="err4"/><statement/></optional><char text="}" err="err11"/></casestmt>)QS"
    R"QS(<caseselector node="caseselector"><keyword text="CASE"/><setconstructor err="err2"/><char text=":" err="err4"/><statement/></caseselector>)QS"
    R"QS(<loopstmt><switch><repeatstmt/><whilestmt/><forstmt/></switch></loopstmt>)QS"
    R"QS(<repeatstmt node="repeatstmt"><keyword text="DO"/><statement/><optional><char text=";"/></optional><keyword text="WHILE" err="err14"/><char text="(" err="err12"/><expression err="err2"/><empty add="inverse"/><char text=")" err="err7"/><char text=";" err="err5"/></repeatstmt>)QS"
    R"QS(<whilestmt node="whilestmt"><keyword text="WHILE"/><char text="(" err="err12"/><expression err="err2"/><char text=")" err="err7"/><statement/></whilestmt>)QS"
    R"QS(<forstmt node="cppforstmt"><keyword text="FOR"/><char text="(" err="err12"/><forcompoundstmt/><char text=";" err="err5"/><expression err="err2"/><char text=";" err="err5"/><forcompoundstmt/><char text=")" err="err7"/><statement/></forstmt>)QS"
    R"QS(<forcompoundstmt node="compoundstmt"><loop text=","><forstmtitem/></loop></forcompoundstmt>)QS"
    R"QS(<forstmtitem><switch><assignstmt/><varstmt/><callstmt/><empty node="empty"/></switch></forstmtitem>)QS"
    R"QS(<trystmt node="trystmt"><keyword text="TRY"/><compoundstmt/><switch err="err17"><sequence><keyword text="FINALLY"/><compoundstmt node="finallystmt"/></sequence><sequence><keyword text="EXCEPT"/><compoundstmt node="exceptstmt"/></sequence></switch></trystmt>)QS"
    R"QS(<functiondecl node="function"><functionheading/><compoundstmt/></functiondecl>)QS"
    R"QS(<functionheading><ident add="type"/><ident add="name"/><formalparameters/></functionheading>)QS"
    R"QS(<formalparameters node="parameters"><char text="("/><optionalloop text=","><formalparam/></optionalloop><char text=")" err="err7"/></formalparameters>)QS"
    R"QS(<formalparam node="var"><ident add="type"/><optional><char text="&#38;" add="varparam"/></optional><ident add="ident" err="err1"/><optional><initvalue/></optional></formalparam>)QS"
    R"QS(</language>)QS";

}  // namespace

// A program is an optional #include list, any number of #define constants, functions and variable
// declarations, then one brace block. The rules set precedence by nesting: relop joins
// simpleexpressions, addop joins terms and mulop joins factors. Because && sits in mulop and || in
// addop, both bind tighter than ==. For example, a == b && c == d groups as a == (b && c) == d, so
// a script has to write (a == b) && (c == d). The node priorities in qs_iexpression.cpp follow the
// same levels, so a change of level has to be made in both places.
const std::string& qsCPPGrammar() {
  // The function-local static is built on the first call, so the text is ready even if a static
  // initialiser elsewhere asks for it, and concurrent first calls still build it once. The copy
  // stops at the first zero character, so the document must not contain one. The pieces are raw
  // literals: quotes and backslashes stand for themselves, but an angle bracket or ampersand meant
  // as a script character has to be written as a numeric XML entity, or it would read as markup.
  static const std::string grammar = kCPPGrammar;
  // The op texts in the document use the words that CreateOperator knows, not the C++ spellings:
  // == becomes =, != becomes <>, % becomes mod, && becomes and, || becomes or, ! becomes not, and
  // a leading minus becomes unminus. The last two must stay in lower case, because AddOperator
  // compares them exactly before it treats an operator as a prefix one. In relop the two-character
  // forms stand before the single characters they begin with, such as >= before >; keep that order
  // when adding an operator.
  return grammar;
}

// The name passed here is also the text attribute of the document's root element, so change both
// together. Several statement rules differ from C++ and scripts depend on them. A case label takes
// a list with ranges, as in case 1, 3..5: and is followed by one statement, so several need
// braces. The condition of a for loop is required, so for (;;) does not fit the rule. A do loop
// marks its condition with inverse, and a try block must be followed by finally or except.
void qsRegisterCPPScript() { qsRegisterLanguage("C++Script", qsCPPGrammar()); }

// Nothing happens here beyond passing the owner on. In particular the constructor does not call
// qsRegisterCPPScript, so creating the component does not by itself put the language into the
// registry. By the usual TComponent rule an owner frees the component with itself, while one
// created with a null owner has to be deleted by its creator.
TqsCPP::TqsCPP(TComponent* AOwner) : TComponent(AOwner) {}
