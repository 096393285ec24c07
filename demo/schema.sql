/* The tables and the item procedure of the restaurant suite's database, as the mobile order
   server reads and writes them. Used for the demo database and for every test database.
   Run by isql-fb after CREATE DATABASE ... DEFAULT CHARACTER SET WIN1252 with SET NAMES UTF8
   (see demo/make-demo-db). */

/* Open tables and cards. CODIGO comes from GEN_MESAS_ABERTAS when an insert leaves it out. */
CREATE TABLE MESAS_ABERTAS (
    CODIGO                INTEGER NOT NULL,
    CUPOM_DIARIO          INTEGER,
    COD_CAIXA             INTEGER,
    COD_ATENDENTE         INTEGER,
    ATENDENTE             VARCHAR(150),
    MESA_CARTAO           VARCHAR(150) NOT NULL,
    COD_CLIENTE           INTEGER,
    NOME_CLIENTE          VARCHAR(150),
    RG_CLIENTE            VARCHAR(20),
    CPF_CLIENTE           VARCHAR(20),
    NASC_CLIENTE          DATE,
    FONE_CLIENTE          VARCHAR(15),
    ENDE_CLIENTE          VARCHAR(150),
    HOMEM                 VARCHAR(1),
    VIP                   VARCHAR(1),
    COBRAR_CONSUMA        VARCHAR(1),
    VALOR_CONSUMA         NUMERIC(18,2),
    DATA_ABERTURA         DATE,
    HORA_ABERTURA         TIME,
    DATA_FECHA            DATE,
    HORA_FECHA            TIME,
    PERMANENCIA           TIME,
    SUBTOTAL              NUMERIC(18,2),
    PER_DESCONTO          NUMERIC(18,2),
    DESCONTO              NUMERIC(18,2),
    PARCIAL               NUMERIC(18,2),
    SERVICO               NUMERIC(18,2),
    SALDO                 NUMERIC(18,2),
    PESSOAS               INTEGER,
    VALOR_PESSOA          NUMERIC(18,2),
    TIPO                  VARCHAR(1),
    STATUS                VARCHAR(1) NOT NULL,
    RECEBIDO              VARCHAR(1),
    SEM_SERVICO           VARCHAR(1),
    GATILHO_RECEBER       TIME,
    TEMPO_RECEBER         TIME,
    COD_CARTAO            INTEGER,
    ANTECIPADA            VARCHAR(1),
    ENTREGA_TAG           VARCHAR(1),
    TARA                  NUMERIC(18,3),
    QTDE_AGRUPADAS        INTEGER,
    ULTIMO_LANCAMENTO     TIME,
    CANCELADO             VARCHAR(1),
    COD_ATENDENTE_CONTA   INTEGER,
    NOME_ATENDENTE_CONTA  VARCHAR(150),
    F5                    CHAR(1),
    PROMOTER_CODIGO       INTEGER,
    PROMOTER_NOME         VARCHAR(150),
    PROTOCOLO             VARCHAR(30),
    RECIBO                VARCHAR(30),
    NFCE_XML              VARCHAR(44),
    CANCEL                CHAR(1),
    OBS_NFCE              BLOB SUB_TYPE TEXT,
    NR_NFCE               INTEGER,
    EMAIL_ENVIADO         CHAR(1),
    CONSTRAINT PK_MESAS_ABERTAS PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_MESAS_ABERTAS_MESA ON MESAS_ABERTAS (MESA_CARTAO, RECEBIDO);
CREATE GENERATOR GEN_MESAS_ABERTAS;

/* Items of open tables: one row per INSERT_MT call. CODIGO comes from GEN_MESAS_ITENS; the
   terminal's own item code (the procedure's ICODIGO) is kept in COD_ORIGEM. */
CREATE TABLE MESAS_ITENS (
    CODIGO                INTEGER NOT NULL,
    COD_ORIGEM            INTEGER,
    COD_MESAS_ABERTAS     INTEGER NOT NULL,
    CUPOM                 INTEGER,
    COD_PRODUTO           VARCHAR(30),
    DESCRICAO             VARCHAR(150),
    UNIDADE               VARCHAR(20),
    QUANTIDADE            NUMERIC(18,3),
    UNITARIO              NUMERIC(18,2),
    TOTAL                 NUMERIC(18,2),
    HORA                  TIME,
    SERVICO               NUMERIC(18,2),
    OBS                   VARCHAR(400),
    COD_ATENDENTE         INTEGER,
    ATENDENTE             VARCHAR(50),
    OPERADOR              VARCHAR(50),
    ACOMPANHANTE          VARCHAR(50),
    IP                    VARCHAR(50),
    MC_ORIGEM             FLOAT,
    CONSTRAINT PK_MESAS_ITENS PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_MESAS_ITENS_MESA ON MESAS_ITENS (COD_MESAS_ABERTAS);
CREATE GENERATOR GEN_MESAS_ITENS;

/* Products. */
CREATE TABLE ESTOQUE (
    CODIGO                INTEGER NOT NULL,
    COD_ESTOQUE           VARCHAR(30),
    COD_BARRAS            VARCHAR(30),
    NOME                  VARCHAR(150) NOT NULL,
    DATA_ATUALIZA         DATE NOT NULL,
    OPERADOR              VARCHAR(150) NOT NULL,
    QTDE_ESTOQUE_DEPOSITO NUMERIC(18,3),
    QTDE_ESTOQUE          NUMERIC(18,3),
    QTDE_MINIMA           NUMERIC(18,3),
    UNIDADE_VENDA         VARCHAR(150),
    GRUPO                 VARCHAR(150),
    SUBGRUPO              VARCHAR(150),
    PRODUTO_COMPOSTO      VARCHAR(1) NOT NULL,
    N_EXIBIR_CARDAPIO     VARCHAR(1) NOT NULL,
    PRECO_VENDA           NUMERIC(18,2),
    PRECO_BALCAO          NUMERIC(18,2),
    PRECO_DELIVERY        NUMERIC(18,2),
    PRECO_CNOTURNA        NUMERIC(18,2),
    PRECO_HP_HOUR         NUMERIC(18,2),
    HAPPY_HOUR            VARCHAR(1),
    PRECO_COMPRA          NUMERIC(18,2),
    FORNECEDOR            VARCHAR(150),
    ULTIMA_COMPRA         DATE,
    LOCAL_IMPRESSAO       VARCHAR(1) NOT NULL,
    COMPRAR               VARCHAR(1) NOT NULL,
    SUGESTAO              NUMERIC(18,3),
    ENCOMENDADO           NUMERIC(18,3),
    DESCONTO              NUMERIC(18,2),
    DIVIDIDO_POR          NUMERIC(18,3),
    UNIDADE_COMPRA        VARCHAR(150),
    TECLA_TERMINAL_A      VARCHAR(1),
    TECLA_TERMINAL_B      VARCHAR(1),
    TECLA_TERMINAL_C      VARCHAR(1),
    PESAVEL               VARCHAR(1) NOT NULL,
    PROCESSADO            VARCHAR(1) NOT NULL,
    IMPOSTO               NUMERIC(18,2),
    REFERENCIA            VARCHAR(150),
    PESO_LIQUIDO          NUMERIC(18,3),
    AUDITORIA             VARCHAR(1) NOT NULL,
    COBRAR_SERVICO        VARCHAR(1) NOT NULL,
    COBRAR_CONSUMACAO     VARCHAR(1) NOT NULL,
    FATOR                 VARCHAR(1),
    FATOR_CONVERT         NUMERIC(18,3),
    PONTOS                NUMERIC(18,3),
    TRIBUTO               VARCHAR(5),
    CG                    VARCHAR(1) NOT NULL,
    SETOR                 VARCHAR(150),
    VALIDADE1             VARCHAR(150),
    VALIDADE2             VARCHAR(150),
    RECEITA               VARCHAR(150),
    CREDITOS              NUMERIC(18,2),
    LOJA                  INTEGER,
    CREDITO_VENDA         INTEGER,
    DEBITO_VENDA          INTEGER,
    CREDITO_COMPRA        INTEGER,
    DEBITO_COMPRA         INTEGER,
    CREDITO_ESTOQUE       INTEGER,
    DEBITO_ESTOQUE        INTEGER,
    CREDITO_INVENTARIO    INTEGER,
    DEBITO_INVENTARIO     INTEGER,
    VENDEFRAC             VARCHAR(1),
    ESTOQUE_INICIAL       NUMERIC(18,3),
    COMISSIONADO          VARCHAR(1),
    INCENTIVO             VARCHAR(1),
    VALOR_INCENTIVO       NUMERIC(18,2),
    PERCE_INCENTIVO       NUMERIC(18,2),
    FICHA                 VARCHAR(1),
    INVENTARIO            VARCHAR(1),
    COD_BAR               VARCHAR(1),
    QTDE_BAR              NUMERIC(18,3),
    HORA_BOLICHE          VARCHAR(1),
    VALOR_EQUIVALENTE     NUMERIC(18,2),
    TEM_DESC_MAX          VARCHAR(1),
    DESC_MAX              NUMERIC(18,2),
    VENDER_POR_VALOR      VARCHAR(1),
    SUPERVISIONADO        VARCHAR(1),
    EM_FALTA              CHAR(1),
    PORTARIA              CHAR(1),
    PRODUCAO              CHAR(1),
    COMISSAO_PROD         NUMERIC(18,2),
    QTDE_TARA             NUMERIC(18,3),
    ACRECIMO              NUMERIC(18,2),
    MUDA_QTD              VARCHAR(1),
    QTD_INGREDIENTE       INTEGER,
    QTD_ACOMPANHA         INTEGER,
    QTD_OBSERVACAO        INTEGER,
    NCM                   VARCHAR(10),
    EAN_TRIB              VARCHAR(20),
    ST_CRT                VARCHAR(4),
    CFOP                  VARCHAR(4),
    ICMS                  DOUBLE PRECISION,
    IPI                   DOUBLE PRECISION,
    PIS                   DOUBLE PRECISION,
    COFINS                DOUBLE PRECISION,
    TIPO_SERVICO          VARCHAR(1),
    EXTERNO               VARCHAR(20),
    PROMOCIONAL           VARCHAR(1),
    PROMOCIONAL_DESCRICAO VARCHAR(30),
    COD_SINTETICA         INTEGER,
    NOME_SINTETICA        VARCHAR(150),
    COD_ANALITICA         INTEGER,
    NOME_ANALITICA        VARCHAR(150),
    NOME_REDUZIDO         VARCHAR(20),
    IMG_TOUCH             BLOB SUB_TYPE BINARY,
    ID_CLASSES            INTEGER,
    CLASSE_DESCRICAO      VARCHAR(150),
    CONSTRAINT PK_ESTOQUE PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_ESTOQUE_COD_ESTOQUE ON ESTOQUE (COD_ESTOQUE);
CREATE INDEX IX_ESTOQUE_NOME ON ESTOQUE (NOME);

/* Employees: SENHA is the password a waiter types on the terminal. */
CREATE TABLE FUNCIONARIOS (
    NOME                  VARCHAR(150) NOT NULL,
    SENHA                 VARCHAR(10),
    CODIGO                INTEGER NOT NULL,
    COD_FUNC              INTEGER,
    CONSTRAINT PK_FUNCIONARIOS PRIMARY KEY (CODIGO)
);

/* Remark texts a waiter adds to an item ("sem cebola"). */
CREATE TABLE OBSERVACOES (
    CODIGO                INTEGER NOT NULL,
    COD_OBS               INTEGER,
    OBSERVACOES           VARCHAR(150),
    OPERADOR              VARCHAR(150) NOT NULL,
    DATA_ATUALIZA         DATE NOT NULL,
    TECLA                 VARCHAR(1),
    GRUPO                 VARCHAR(150),
    CONSTRAINT PK_OBSERVACOES PRIMARY KEY (CODIGO)
);

/* Classes of the touch-screen menu. */
CREATE TABLE TOUCH_CLASSES (
    ID                    INTEGER NOT NULL,
    TIPO                  VARCHAR(1),
    DESCRICAO             VARCHAR(80),
    CONSTRAINT PK_TOUCH_CLASSES PRIMARY KEY (ID)
);

/* Settings of the suite: one row. */
CREATE TABLE CONFIG (
    CODIGO                  INTEGER NOT NULL,
    V_MESA                  VARCHAR(1),
    CTR_CAD_PORT            VARCHAR(1),
    CTR_CAD_PORT_AUTOMATICO VARCHAR(1),
    CT_CARTAO               VARCHAR(1),
    CT_COBRAR_CONSUMA       VARCHAR(1),
    CT_MESA_INICIAL         INTEGER,
    CT_MESA_FINAL           INTEGER,
    NOME_EMPRESA            VARCHAR(150),
    PER_SERVICO             NUMERIC(18,2),
    CONSTRAINT PK_CONFIG PRIMARY KEY (CODIGO)
);

/* Cash register openings: STATUS 'A' while open. */
CREATE TABLE ABERT_CAIXA (
    CODIGO                INTEGER NOT NULL,
    DATA_ABERTURA         DATE,
    HORA_ABERTURA         TIME,
    OPERADOR              VARCHAR(150),
    VALOR_INICIAL         NUMERIC(18,2),
    STATUS                VARCHAR(1),
    CONSTRAINT PK_ABERT_CAIXA PRIMARY KEY (CODIGO)
);

/* Terminal bindings. No unique key on NR: binding a number twice adds a second row. */
CREATE TABLE PDA_ATIVO (
    NR                    INTEGER,
    IP                    VARCHAR(50)
);

/* Print requests for the suite's printing. ID is the open table's code, not the request's. */
CREATE TABLE PDA_PRINT (
    CODIGO                INTEGER NOT NULL,
    ID                    INTEGER,
    BEM                   VARCHAR(1),
    STATUS                VARCHAR(1),
    IP                    VARCHAR(50),
    DATA_HORA             TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    CONSTRAINT PK_PDA_PRINT PRIMARY KEY (CODIGO)
);
CREATE GENERATOR GEN_PDA_PRINT;

CREATE EXCEPTION E_MESA_INEXISTENTE 'Mesa ou cartão não encontrado.';

SET TERM ^ ;

CREATE TRIGGER MESAS_ABERTAS_BI FOR MESAS_ABERTAS ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
    IF (NEW.CODIGO IS NULL) THEN
        NEW.CODIGO = NEXT VALUE FOR GEN_MESAS_ABERTAS;
END^

CREATE TRIGGER PDA_PRINT_BI FOR PDA_PRINT ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
    IF (NEW.CODIGO IS NULL) THEN
        NEW.CODIGO = NEXT VALUE FOR GEN_PDA_PRINT;
END^

/* Adds one item to an open table. Unit, price, total and service charge that the caller leaves
   null come from the product (ESTOQUE.COD_ESTOQUE = ICOD_PRODUTO) and the suite's service
   percentage (CONFIG.PER_SERVICO, for products with COBRAR_SERVICO 'S'). */
CREATE PROCEDURE INSERT_MT (
    ICODIGO             INTEGER,
    ICOD_MESAS_ABERTAS  INTEGER,
    INCUPOM             INTEGER,
    ICOD_PRODUTO        VARCHAR(30),
    IDESCRICAO          VARCHAR(50),
    IUNIDADE            VARCHAR(10),
    IQUANTIDADE         NUMERIC(15,3),
    IUNITARIO           NUMERIC(15,2),
    ITOTAL              NUMERIC(15,2),
    IHORA               TIME,
    ISERVICO            NUMERIC(15,2),
    IOBS                VARCHAR(400),
    ICOD_ATENDENTE      INTEGER,
    IATENDENTE          VARCHAR(50),
    IOPERADOR           VARCHAR(50),
    IACOMPANHANTE       VARCHAR(50),
    IIP                 VARCHAR(50),
    IMC_ORIGEM          FLOAT
) AS
    DECLARE VARIABLE PRECO NUMERIC(18,2);
    DECLARE VARIABLE UNIDADE VARCHAR(20);
    DECLARE VARIABLE COM_SERVICO VARCHAR(1);
    DECLARE VARIABLE PER_SERVICO NUMERIC(18,2);
BEGIN
    IF (NOT EXISTS (SELECT 1 FROM MESAS_ABERTAS WHERE CODIGO = :ICOD_MESAS_ABERTAS)) THEN
        EXCEPTION E_MESA_INEXISTENTE 'Mesa ou cartão ' || COALESCE(:ICOD_MESAS_ABERTAS, 'nulo')
            || ' não encontrado.';

    SELECT FIRST 1 PRECO_VENDA, UNIDADE_VENDA, COBRAR_SERVICO FROM ESTOQUE
        WHERE COD_ESTOQUE = :ICOD_PRODUTO
        INTO :PRECO, :UNIDADE, :COM_SERVICO;
    SELECT FIRST 1 PER_SERVICO FROM CONFIG INTO :PER_SERVICO;

    PRECO = COALESCE(:IUNITARIO, :PRECO, 0);
    INSERT INTO MESAS_ITENS (CODIGO, COD_ORIGEM, COD_MESAS_ABERTAS, CUPOM, COD_PRODUTO,
        DESCRICAO, UNIDADE, QUANTIDADE, UNITARIO, TOTAL, HORA, SERVICO, OBS, COD_ATENDENTE,
        ATENDENTE, OPERADOR, ACOMPANHANTE, IP, MC_ORIGEM)
    VALUES (NEXT VALUE FOR GEN_MESAS_ITENS, :ICODIGO, :ICOD_MESAS_ABERTAS, :INCUPOM,
        :ICOD_PRODUTO, :IDESCRICAO, COALESCE(:IUNIDADE, :UNIDADE), :IQUANTIDADE, :PRECO,
        COALESCE(:ITOTAL, :IQUANTIDADE * :PRECO), COALESCE(:IHORA, CURRENT_TIME),
        COALESCE(:ISERVICO, IIF(:COM_SERVICO = 'S',
            :IQUANTIDADE * :PRECO * COALESCE(:PER_SERVICO, 0) / 100, 0)),
        :IOBS, :ICOD_ATENDENTE, :IATENDENTE, :IOPERADOR, :IACOMPANHANTE, :IIP, :IMC_ORIGEM);
END^

SET TERM ; ^

COMMIT;
