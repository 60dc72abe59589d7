/*
 * Holds the single process-wide copy of the application state, numbers starting at zero; a CText
 * size leaves one place unused for characters, so CText<11> takes at most 10.
 */
#include "data/globals.h"

namespace GLO {

quirv::CText<11> TIPO_NOM;
quirv::CText<11> CLASE_NOM;
quirv::CText<11> ANO;
quirv::CText<11> MES;
quirv::CText<11> PRD;
quirv::CText<11> ENVIO;
quirv::CText<256> STRING;
quirv::CText<51> USUARIO;
quirv::CText<11> DRIVERPEGAR;

quirv::Date F_INICIAL;
quirv::Date F_FINAL;
quirv::Date F_CIERRE;
quirv::CText<3> MES_CONTABLE;

int32_t TREG = 0;
quirv::CText<161> NMBEMP;

int32_t NUMERO = 0;
double VALORES = 0;
double HORAS = 0;

uint8_t W_VAC = 0;
int32_t F_SAL_R = 0;
int32_t F_REG_R = 0;

}  // namespace GLO
