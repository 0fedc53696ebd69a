// The PascalScript language: its grammar document and registration.

#include "scripting/engine/qs_ipascal.h"

#include "scripting/engine/qs_itools.h"

namespace {

// One line of XML, as the template-compatible edit expects; the pieces below
// are concatenated without separators.
const char* const kPascalGrammar =
    R"QS(<?xml version="1.0"?><language text="PascalScript"><parser><commentline1 text="//"/><commentblock1 text="{,}"/><commentblock2 text="(*,*)"/><stringquotes text="'"/><hexsequence text="$"/>)QS"
    R"QS(<keywords><and/><array/><begin/><break/><case/><const/><continue/><div/><do/><downto/><else/><end/><except/><exit/><finally/><for/><function/><goto/><if/><in/><is/><label/><mod/><not/><of/><or/><procedure/><program/><repeat/><shl/><shr/><then/><to/><try/><until/><uses/><var/><while/><with/><xor/></keywords>)QS"
    R"QS(<errors><err1 text="Identifier expected"/><err2 text="Expression expected"/><err3 text="Statement expected"/><err4 text="':' expected"/><err5 text="';' expected"/><err6 text="'.' expected"/><err7 text="')' expected"/><err8 text="']' expected"/><err9 text="'=' expected"/><err10 text="'BEGIN' expected"/><err11 text="'END' expected"/><err12 text="'OF' expected"/><err13 text="'THEN' expected"/><err14 text="'UNTIL' expected"/><err15 text="'TO' or 'DOWNTO' expected"/><err16 text="'DO' expected"/><err17 text="'FINALLY' or 'EXCEPT' expected"/><err18 text="'[' expected"/><err19 text="'..' expected"/><err20 text="'&#62;' expected"/></errors>)QS"
    R"QS(</parser><types/>)QS"
    R"QS(<empty/>)QS"
    R"QS(<program><optional><keyword text="PROGRAM"/><ident err="err1"/><char text=";" err="err5"/></optional><optional><usesclause/></optional><block/><char text="." err="err6"/></program>)QS"
    R"QS(<usesclause node="uses"><keyword text="USES"/><loop text=","><string add="file" err="err1"/></loop><char text=";" err="err5"/></usesclause>)QS"
    R"QS(<block><optionalloop><declsection/></optionalloop><compoundstmt err="err10"/></block>)QS"
    R"QS(<declsection><switch><constsection/><varsection/><proceduredeclsection/></switch></declsection>)QS"
    R"QS(<constsection><keyword text="CONST"/><loop><constantdecl/></loop></constsection>)QS"
    R"QS(<constantdecl node="const"><ident add="ident" err="err1" term="1"/><char text="=" err="err9"/><expression err="err2"/><char text=";" err="err5"/></constantdecl>)QS"
    R"QS(<varsection><keyword text="VAR"/><loop><varlist/><char text=";" err="err5"/></loop></varsection>)QS"
    R"QS(<varlist node="var"><loop text=","><ident add="ident" err="err1" term="1"/></loop><char text=":" err="err4"/><typeident err="err1"/><optional><initvalue/></optional></varlist>)QS"
    R"QS(<typeident><optional><array/></optional><ident add="type"/></typeident>)QS"
    R"QS(<array node="array"><keyword text="ARRAY"/><optional><char text="["/><loop text=","><arraydim err="err2"/></loop><char text="]" err="err8"/></optional><keyword text="OF" err="err12"/></array>)QS"
    R"QS(<arraydim node="dim"><switch><sequence><expression/><char text="."/><char text="." skip="0"/><expression/></sequence><expression/></switch></arraydim>)QS"
    R"QS(<initvalue node="init"><char text="="/><expression err="err2"/></initvalue>)QS"
    R"QS(<expression node="expr"><simpleexpression/><optionalloop><relop/><simpleexpression/></optionalloop></expression>)QS"
    R"QS(<simpleexpression><optional><char text="-" add="op" addtext="unminus"/></optional><term/><optionalloop><addop/><term/></optionalloop></simpleexpression>)QS"
    R"QS(<term><factor/><optionalloop><mulop/><factor/></optionalloop></term>)QS"
    R"QS(<factor><switch><designator/><number add="number"/><string add="string"/><sequence><char text="(" add="op"/><expression err="err2"/><char text=")" add="op" err="err7"/></sequence><sequence><keyword text="NOT" add="op" addtext="not"/><factor err="err2"/></sequence><sequence><char text="["/><setconstructor err="err2"/><char text="]" err="err8"/></sequence><sequence><char text="&#60;"/><tbstring/><char text="&#62;" err="err20"/></sequence></switch></factor>)QS"
    R"QS(<setconstructor node="set"><loop text=","><setnode/></loop></setconstructor>)QS"
    R"QS(<setnode><expression/><optional><char text="." add="range"/><char text="." err="err6"/><expression/></optional></setnode>)QS"
    R"QS(<relop><switch><sequence><char text="&#62;"/><char text="=" add="op" addtext="&#62;=" skip="0"/></sequence><sequence><char text="&#60;"/><char text="&#62;" add="op" addtext="&#60;&#62;" skip="0"/></sequence><sequence><char text="&#60;"/><char text="=" add="op" addtext="&#60;=" skip="0"/></sequence><char text="&#62;" add="op" addtext="&#62;"/><char text="&#60;" add="op" addtext="&#60;"/><char text="=" add="op" addtext="="/><keyword text="IN" add="op" addtext="in"/><keyword text="IS" add="op" addtext="is"/></switch></relop>)QS"
    R"QS(<addop><switch><char text="+" add="op"/><char text="-" add="op"/><keyword text="OR" add="op" addtext="or"/><keyword text="XOR" add="op" addtext="xor"/></switch></addop>)QS"
    R"QS(<mulop><switch><char text="*" add="op"/><char text="/" add="op"/><keyword text="DIV" add="op" addtext="div"/><keyword text="MOD" add="op" addtext="mod"/><keyword text="AND" add="op" addtext="and"/><keyword text="SHL" add="op" addtext="shl"/><keyword text="SHR" add="op" addtext="shr"/></switch></mulop>)QS"
    R"QS(<designator node="dsgn"><optional><char text="@" add="addr"/></optional><ident add="node"/><optionalloop><switch><sequence><char text="."/><keyword add="node" err="err1"/></sequence><sequence><char text="[" add="node"/><exprlist err="err2"/><char text="]" err="err8"/></sequence><sequence><char text="("/><exprlist err="err2"/><char text=")" err="err7"/></sequence></switch></optionalloop></designator>)QS"
    R"QS(<exprlist><optionalloop text=","><expression/></optionalloop></exprlist>)QS"
    R"QS(<statement><optionalswitch><simplestatement/><structstmt/></optionalswitch></statement>)QS"
    R"QS(<stmtlist><loop text=";"><statement/></loop></stmtlist>)QS"
    R"QS(<simplestatement><switch><assignstmt/><callstmt/><switch><keyword text="BREAK" node="break"/><keyword text="CONTINUE" node="continue"/><keyword text="EXIT" node="exit"/></switch></switch></simplestatement>)QS"
    R"QS(<assignstmt node="assignstmt"><designator/><char text=":"/><char text="=" err="err9" skip="0"/><expression err="err2"/></assignstmt>)QS"
    R"QS(<callstmt node="callstmt"><designator/></callstmt>)QS"
    R"QS(<structstmt><switch><compoundstmt/><conditionalstmt/><loopstmt/><trystmt/><withstmt/></switch></structstmt>)QS"
    R"QS(<compoundstmt node="compoundstmt"><keyword text="BEGIN"/><stmtlist/><keyword text="END" err="err5"/></compoundstmt>)QS"
    R"QS(<conditionalstmt><switch><ifstmt/><casestmt/></switch></conditionalstmt>)QS"
    R"QS(<ifstmt node="ifstmt"><keyword text="IF"/><expression err="err2"/><keyword text="THEN" err="err13"/><statement node="thenstmt"/><optional><keyword text="ELSE"/><statement node="elsestmt"/></optional></ifstmt>)QS"
    R"QS(<casestmt node="casestmt"><keyword text="CASE"/><expression err="err2"/><keyword text="OF" err="err12"/><loop text=";" skip="1"><caseselector/></loop><optional><keyword text="ELSE"/><statement/></optional><optional><char text=";"/></optional><keyword text="END" err="err11"/></casestmt>)QS"
    R"QS(<caseselector node="caseselector"><setconstructor err="err2"/><char text=":" err="err4"/><statement/></caseselector>)QS"
    R"QS(<loopstmt><switch><repeatstmt/><whilestmt/><forstmt/></switch></loopstmt>)QS"
    R"QS(<repeatstmt node="repeatstmt"><keyword text="REPEAT"/><stmtlist/><keyword text="UNTIL" err="err14"/><expression err="err2"/></repeatstmt>)QS"
    R"QS(<whilestmt node="whilestmt"><keyword text="WHILE"/><expression err="err2"/><keyword text="DO" err="err16"/><statement/></whilestmt>)QS"
    R"QS(<forstmt node="forstmt"><keyword text="FOR"/><ident add="ident" err="err1"/><char text=":" err="err4"/><char text="=" err="err9" skip="0"/><expression err="err2"/><switch err="err15"><keyword text="TO"/><keyword text="DOWNTO" add="downto"/></switch><expression err="err2"/><keyword text="DO" err="err16"/><statement/></forstmt>)QS"
    R"QS(<trystmt node="trystmt"><keyword text="TRY"/><stmtlist/><switch err="err17"><sequence><keyword text="FINALLY"/><stmtlist node="finallystmt"/></sequence><sequence><keyword text="EXCEPT"/><stmtlist node="exceptstmt"/></sequence></switch><keyword text="END" err="err11"/></trystmt>)QS"
    R"QS(<withstmt node="with"><keyword text="WITH"/><loop text=","><designator err="err2"/></loop><keyword text="DO" err="err16"/><statement/></withstmt>)QS"
    R"QS(<proceduredeclsection><switch><proceduredecl/><functiondecl/></switch></proceduredeclsection>)QS"
    R"QS(<proceduredecl node="procedure"><procedureheading/><char text=";" err="err5"/><block/><char text=";" err="err5"/></proceduredecl>)QS"
    R"QS(<procedureheading><keyword text="PROCEDURE"/><ident add="name" err="err1"/><optional><formalparameters/></optional></procedureheading>)QS"
    R"QS(<functiondecl node="function"><functionheading/><char text=";" err="err5"/><block/><char text=";" err="err5"/></functiondecl>)QS"
    R"QS(<functionheading><keyword text="FUNCTION"/><ident add="name" err="err1"/><optional><formalparameters/></optional><char text=":" err="err4"/><ident add="type" err="err1"/></functionheading>)QS"
    R"QS(<formalparameters node="parameters"><char text="("/><optionalloop text=";"><formalparam/></optionalloop><char text=")" err="err7"/></formalparameters>)QS"
    R"QS(<formalparam><optionalswitch><keyword text="VAR" node="varparams"/><keyword text="CONST"/></optionalswitch><varlist/></formalparam>)QS"
    R"QS(</language>)QS";

}  // namespace

// Returns the same string object on each call, so callers may keep the reference while the program
// runs. The adjoining literals of kPascalGrammar are joined into one text, which is why the
// document has no line breaks between its rules.
const std::string& qsPascalGrammar() {
  // Built on the first call rather than at program start, so code that runs during the start-up of
  // another unit can already ask for the grammar. The language also guarantees that the
  // initialization happens once, even when several threads make the first call together.
  static const std::string grammar = kPascalGrammar;
  return grammar;
}

// Passes on the built-in text, which the template edit never changes because qsPascalForTb2 works
// on a copy. Calling this after qsModifyPascalForTb2 therefore hands the registry the standard
// rules again, with sets in square brackets and no declarevars element.
void qsRegisterPascalScript() { qsRegisterLanguage("PascalScript", qsPascalGrammar()); }

// Makes two independent text edits: one in the factor rule, one in the parser section. Each is
// skipped when its search text is absent, so a document with neither comes back unchanged and
// without an error. The XML is not parsed; the searches compare plain characters, including
// attribute order and spacing.
std::string qsPascalForTb2(const std::string& Grammar) {
  std::string s = Grammar;
  // Must match the set alternative of the factor rule in kPascalGrammar character for character; a
  // change to that rule has to be repeated here, or the edit silently stops applying. The leading
  // bracket element matters too: it keeps the search away from caseselector, which uses
  // setconstructor without brackets. The bracket elements in the array and designator rules are
  // followed by other elements, so indexing and array bounds keep their square brackets.
  const std::string setItems = R"(<char text="["/><setconstructor err="err2"/><char text="]" err="err8"/>)";
  size_t p = s.find(setItems);
  if (p != std::string::npos) {
    std::string quoted = setItems;
    // The two bracket characters in this fragment are the values of its char elements, so
    // replacing them changes nothing else. A set written [1, 2] in the standard language becomes
    // `1, 2` in the variant. The backquote is character 96, which lies inside the punctuation
    // ranges that TqsParser::GetChar accepts.
    for (char& c : quoted)
      if (c == '[' || c == ']') c = '`';
    // The text being replaced sits inside one sequence element of the factor switch. Closing that
    // sequence and opening another turns one alternative into two: the set in backquotes, then a
    // square bracket that starts a tbstring. The outer tags already in the document close the
    // second one, so the XML stays balanced. The set has to give up the square bracket because
    // both alternatives would otherwise begin with the same character.
    std::string replacement =
        quoted + "</sequence><sequence>" + R"(<char text="["/><tbstring/><char text="]" err="err8"/>)";
    s.replace(p, setItems.size(), replacement);
  }
  // In the standard document commentline1 is the first element of the parser section, so the new
  // setting becomes that section's first child: the result reads parser, declarevars,
  // commentline1. Replacing the set text does not disturb this search, since the replacement does
  // not contain the marker.
  size_t c = s.find("<commentline1");
  if (c != std::string::npos) s.insert(c, R"(<declarevars text="0"/>)");
  // Running the edit over its own result finds no set alternative to replace, but it does find
  // commentline1 and adds another declarevars element. Start from the standard text when a fresh
  // variant is wanted.
  return s;
}

// Edits the text that is registered at this moment, not the built-in one, so other changes made to
// the registered document are carried over. PascalScript therefore has to be registered first. The
// edited text is complete before the registration call begins, because the argument is evaluated
// first and is a separate string.
void qsModifyPascalForTb2() { qsRegisterLanguage("PascalScript", qsPascalForTb2(qsGetLanguage("PascalScript"))); }

// The constructor body registers no grammar; that is the work of qsRegisterPascalScript.
TqsPascal::TqsPascal(TComponent* AOwner) : TComponent(AOwner) {}
