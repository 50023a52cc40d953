// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleErrors.h"

#include <cstdio>

namespace {
struct TErrorText {
  HRESULT Code;
  const char* Text;
};

// The system's texts for the codes automation clients meet.
constexpr TErrorText ErrorTexts[] = {
    {E_ABORT, "Opération abandonnée"},
    {E_FAIL, "Erreur non spécifiée"},
    {E_OUTOFMEMORY, "Mémoire insuffisante pour cette opération."},
    {DISP_E_MEMBERNOTFOUND, "Membre introuvable."},
    {DISP_E_TYPEMISMATCH, "Le type ne correspond pas."},
    {DISP_E_UNKNOWNNAME, "Nom inconnu."},
    {DISP_E_EXCEPTION, "Exception."},
    {DISP_E_BADINDEX, "Index non valide."},
    {DISP_E_BADPARAMCOUNT, "Nombre de paramètres non valide."},
    {CO_E_CLASSSTRING, "Chaîne de classe non valide"},
    {CO_E_APPNOTFOUND, "Application introuvable"},
    {CO_E_SERVER_EXEC_FAILURE, "Échec de l'exécution du serveur"},
    {RPC_E_CALL_CANCELED, "L'appel a été annulé par le filtre de messages."},
    {RPC_E_DISCONNECTED, "L'objet invoqué s'est déconnecté de ses clients."},
    {RPC_E_TIMEOUT, "Cette opération a été retournée parce que le délai d'attente a expiré."},
    {RPC_S_SERVER_UNAVAILABLE, "Le serveur RPC n'est pas disponible."},
};
}  // namespace

std::string OleErrorText(HRESULT code) {
  for (const TErrorText& e : ErrorTexts)
    if (e.Code == code) return e.Text;
  // The longest text takes 20 bytes: 11 for "Erreur OLE ", 8 hexadecimal digits and the
  // terminator. A code of -1 gives "Erreur OLE FFFFFFFF"; the cast is there because %X takes an
  // unsigned value.
  char text[32];
  std::snprintf(text, sizeof text, "Erreur OLE %.8X", static_cast<unsigned>(code));
  return text;
}

// An empty message counts as none given, so the exception has a text even when its thrower had
// nothing to say.
EOleSysError::EOleSysError(HRESULT code, std::string message)
    : EOleError(message.empty() ? OleErrorText(code) : std::move(message)), FErrorCode(code) {}

// The description passes through the base's fallback: a server that fails with DISP_E_EXCEPTION
// but describes nothing yields "Exception." from the table, while the source stays as given, even
// empty.
EOleException::EOleException(std::string description, HRESULT code, std::string source)
    : EOleSysError(code, std::move(description)), FSource(std::move(source)) {}

void OleCheck(HRESULT hr, const TExcepInfo& excep) {
  // Tested before the general failure because this code alone makes `excep` meaningful here; for
  // other failures its contents are ignored and the text comes from the code.
  if (hr == DISP_E_EXCEPTION) throw EOleException(excep.Description, hr, excep.Source);
  if (!Succeeded(hr)) throw EOleSysError(hr);
}
