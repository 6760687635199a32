INSERT INTO pests (trapno, area, count, notes) VALUES (12, 'Hall "A"', 3, 'it''s here');
UPDATE pests SET count = count + 1 WHERE trapno = :p1;
DELETE FROM pests WHERE notes IS NULL;