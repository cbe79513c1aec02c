-- Statistics database of the conveyor scales workstation.
-- conv-tool init-db creates every table and index below that is missing;
-- each statement creates one object and ends with a semicolon.

-- One row per terminal and clock hour.
CREATE TABLE CONV_HOURSTAT (
  HOURKEY   INTEGER NOT NULL,          -- year-2000, month, day, hour, channel, terminal
  DT        TIMESTAMP NOT NULL,        -- last poll of the hour
  USDEV     SMALLINT NOT NULL,         -- channel * 256 + terminal
  FISCSUMM  INTEGER,                   -- counter increase during the hour
  FCOUNTER  INTEGER,                   -- counter at the hour's last poll
  HOURSUMM  DOUBLE PRECISION,          -- mass of the hour
  LINKERR   SMALLINT,                  -- polls without a valid answer
  SPEEDERR  SMALLINT,                  -- polls with the speed fault
  STOPPED   SMALLINT,                  -- seconds with the belt standing
  CONSTRAINT UQ_CONV_HOURSTAT_HOURKEY UNIQUE (HOURKEY)
);

-- One row per terminal and production period of a few minutes.
CREATE TABLE CONV_PROD (
  DT     TIMESTAMP NOT NULL,           -- end of the period
  USDEV  SMALLINT NOT NULL,
  PROD   INTEGER,                      -- counter increase over the period
  SPAN   SMALLINT                      -- length of the period, seconds
);

-- Per journal of a workstation, the highest record number committed: a
-- record at or below it is in the tables already and is not written again.
CREATE TABLE CONV_SPOOLMARK (
  JOURNAL  BIGINT NOT NULL,            -- the journal's identity
  LASTSEQ  BIGINT NOT NULL,            -- highest record number committed
  DT       TIMESTAMP,                  -- when it was committed
  CONSTRAINT PK_CONV_SPOOLMARK PRIMARY KEY (JOURNAL)
);

-- Per terminal, the installation that stores it: a second program storing
-- the same terminals into this database keeps its records in its journal
-- instead of doubling the rows. A claim not renewed for a few minutes (by
-- the database's clock) may be taken over.
CREATE TABLE CONV_CLAIM (
  USDEV      SMALLINT NOT NULL,
  OWNER      BIGINT NOT NULL,           -- identity of the installation's journal
  HOST       VARCHAR(255),              -- its computer
  FOLDER     VARCHAR(1024),             -- its working directory
  HEARTBEAT  TIMESTAMP NOT NULL,        -- last renewal
  CONSTRAINT PK_CONV_CLAIM PRIMARY KEY (USDEV)
);

CREATE INDEX IX_CONV_HOURSTAT_DT ON CONV_HOURSTAT (DT);
CREATE INDEX IX_CONV_HOURSTAT_USDEV ON CONV_HOURSTAT (USDEV);
CREATE INDEX IX_CONV_PROD_DT ON CONV_PROD (DT);
CREATE INDEX IX_CONV_PROD_USDEV ON CONV_PROD (USDEV);
-- The purge walks back over the days with rows, newest first.
CREATE DESCENDING INDEX IX_CONV_PROD_DT_DESC ON CONV_PROD (DT);
