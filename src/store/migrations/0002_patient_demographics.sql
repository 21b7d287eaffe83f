-- Patient sex and birth date on profiles; the sex and age at measurement time on anthropometry.
ALTER TABLE profiles ADD COLUMN sex TEXT CHECK (sex IN ('male', 'female'));
ALTER TABLE profiles ADD COLUMN birth_date TEXT;
ALTER TABLE anthropometry ADD COLUMN sex TEXT CHECK (sex IN ('male', 'female'));
ALTER TABLE anthropometry ADD COLUMN age_years REAL;
